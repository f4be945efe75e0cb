/*
 * Lets tests put an RTX 3080 Ti board on a simulated GPU in a known state and read back what its
 * devices hold, whether the board is driven through its MCU or at its three regulators. A test
 * takes a maker from BothBoards and must call AttachTo on a SimGpu before anything else, since
 * Set, Get, SetAutomaticCode and SetSilent use the device pointers AttachTo fills. BoardState is
 * the common form that each board translates into its own registers and back.
 */
#pragma once
// The RTX 3080 Ti on the simulator, either board behind one face: its settings as the devices hold
// them, set and read behind the program's back.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/Boards.h"
#include "sim/Mcu3080Ti.h"
#include "sim/Regulator3080Ti.h"
#include "support/SimFixture.h"

namespace rtx3080ti_test {

// Device addresses on the board port: the MCU for McuBoard, then the NV, FB and MS regulators that
// DirectBoard looks up.
constexpr std::uint8_t kMcu = 0x5A;
constexpr std::uint8_t kNv = 0x40;
constexpr std::uint8_t kFb = 0x44;
constexpr std::uint8_t kMs = 0x7C;
constexpr std::uint32_t kBoardSubsystem = 0x39981458;

// The defaults are the power-on state that Fixed starts from; FB has only a code, while frequency,
// loadline and OCP come in NV/MS pairs.
struct BoardState {
    std::optional<std::uint16_t> nvvdd;  // fixed code; none: automatic control
    std::uint16_t fbvdd = 220;
    std::optional<std::uint16_t> msvdd;
    std::uint8_t nvFrequency = 4, msFrequency = 4;
    std::uint8_t nvLoadline = 1, msLoadline = 1;
    std::uint8_t nvOcp = 1, msOcp = 1;

    bool operator==(const BoardState& o) const {
        return nvvdd == o.nvvdd && fbvdd == o.fbvdd && msvdd == o.msvdd && nvFrequency == o.nvFrequency &&
               msFrequency == o.msFrequency && nvLoadline == o.nvLoadline && msLoadline == o.msLoadline &&
               nvOcp == o.nvOcp && msOcp == o.msOcp;
    }
};

// Unset rails print as "auto" and byte fields go through int so they show as numbers, e.g. {NV
// 200, FB 220, MS auto, f 4/4, LL 1/1, OCP 1/1}.
inline std::ostream& operator<<(std::ostream& out, const BoardState& s) {
    auto rail = [](const std::optional<std::uint16_t>& r) { return r ? std::to_string(*r) : std::string("auto"); };
    return out << "{NV " << rail(s.nvvdd) << ", FB " << s.fbvdd << ", MS " << rail(s.msvdd) << ", f "
               << int(s.nvFrequency) << "/" << int(s.msFrequency) << ", LL " << int(s.nvLoadline) << "/"
               << int(s.msLoadline) << ", OCP " << int(s.nvOcp) << "/" << int(s.msOcp) << "}";
}

class TestBoard {
public:
    virtual ~TestBoard() = default;
    virtual const char* Name() const = 0;
    virtual sim::BoardKind Kind() const = 0;
    virtual void AttachTo(sim::SimGpu& gpu) = 0;
    virtual void Set(const BoardState& state) = 0;
    virtual BoardState Get() const = 0;
    // The code an automatic rail reports.
    virtual void SetAutomaticCode(std::uint16_t code) = 0;
    virtual void SetSilent(bool silent) = 0;
};

class McuBoard final : public TestBoard {
public:
    const char* Name() const override { return "Mcu"; }
    sim::BoardKind Kind() const override { return sim::BoardKind::Rtx3080TiMcu; }
    void AttachTo(sim::SimGpu& gpu) override {
        sim::AttachBoard(gpu, Kind());
        mcu = &DeviceOn<sim::Mcu3080Ti>(gpu, kMcu);
        mcu->SetLocked(false);  // the tests build the controller without its probe
    }
    void Set(const BoardState& s) override {
        // Mode 1 with the code fixes the rail, and mode 0 with code 0 leaves it automatic; Get
        // treats a rail as fixed only when the mode reads 1.
        mcu->SetNvvdd(s.nvvdd ? 1 : 0, s.nvvdd.value_or(0));
        mcu->SetMsvdd(s.msvdd ? 1 : 0, s.msvdd.value_or(0));
        mcu->SetFbvdd(s.fbvdd);
        // Frequency, loadline and OCP are poked as raw register bytes, NV value then MS value,
        // rather than through MCU setters.
        mcu->Poke(0x1C, {2, s.nvFrequency, s.msFrequency});
        mcu->Poke(0x1A, {2, s.nvLoadline, s.msLoadline});
        mcu->Poke(0x1B, {2, s.nvOcp, s.msOcp});
    }
    BoardState Get() const override {
        BoardState s;
        if (mcu->NvvddMode() == 1) s.nvvdd = mcu->NvvddCode();
        if (mcu->MsvddMode() == 1) s.msvdd = mcu->MsvddCode();
        s.fbvdd = mcu->FbvddCode();
        s.nvFrequency = mcu->NvFrequency();
        s.msFrequency = mcu->MsFrequency();
        s.nvLoadline = mcu->NvLoadline();
        s.msLoadline = mcu->MsLoadline();
        s.nvOcp = mcu->NvOcp();
        s.msOcp = mcu->MsOcp();
        return s;
    }
    void SetAutomaticCode(std::uint16_t code) override { mcu->SetAutomaticCode(code); }
    void SetSilent(bool silent) override { mcu->SetSilent(silent); }

    sim::Mcu3080Ti* mcu = nullptr;
};

class DirectBoard final : public TestBoard {
public:
    const char* Name() const override { return "Direct"; }
    sim::BoardKind Kind() const override { return sim::BoardKind::Rtx3080TiDirect; }
    void AttachTo(sim::SimGpu& gpu) override {
        sim::AttachBoard(gpu, Kind());
        nv = &DeviceOn<sim::Regulator3080Ti>(gpu, kNv);
        fb = &DeviceOn<sim::Regulator3080Ti>(gpu, kFb);
        ms = &DeviceOn<sim::Regulator3080Ti>(gpu, kMs);
    }
    void Set(const BoardState& s) override {
        SetRail(*nv, s.nvvdd);
        SetRail(*ms, s.msvdd);
        fb->SetFixed(s.fbvdd);
        SetRest(*nv, s.nvFrequency, s.nvLoadline, s.nvOcp);
        SetRest(*ms, s.msFrequency, s.msLoadline, s.msOcp);
    }
    BoardState Get() const override {
        BoardState s;
        if (nv->IsFixed()) s.nvvdd = nv->FixedCode();
        if (ms->IsFixed()) s.msvdd = ms->FixedCode();
        s.fbvdd = fb->FixedCode();
        // The frequency sits in register 0xBD times ten, as SetRest writes it: 4 is stored as 40
        // and reads back as 40 / 10 = 4.
        s.nvFrequency = static_cast<std::uint8_t>(nv->Word(0xBD) / 10);
        s.msFrequency = static_cast<std::uint8_t>(ms->Word(0xBD) / 10);
        // Only the low nibble holds the loadline; SetRest writes 5 as 0x45, and masking with 0x0F
        // gives 5 again.
        s.nvLoadline = static_cast<std::uint8_t>(nv->Word(0x1E) & 0x0F);
        s.msLoadline = static_cast<std::uint8_t>(ms->Word(0x1E) & 0x0F);
        // OCP reads as on when bit 0x20 or 0x40 of the second byte is set; SetRest writes 0x21 for
        // on and 0x01 for off.
        s.nvOcp = (nv->Value(0xEC).at(1) & 0x60) ? 1 : 0;
        s.msOcp = (ms->Value(0xEC).at(1) & 0x60) ? 1 : 0;
        return s;
    }
    void SetAutomaticCode(std::uint16_t code) override {
        // The least whole millivolts that read back as this code.
        const auto millivolts = static_cast<std::uint16_t>((code * 625 + 99) / 100);
        nv->SetAutomaticMillivolts(millivolts);
        ms->SetAutomaticMillivolts(millivolts);
    }
    void SetSilent(bool silent) override {
        nv->SetSilent(silent);
        fb->SetSilent(silent);
        ms->SetSilent(silent);
    }

    sim::Regulator3080Ti* nv = nullptr;
    sim::Regulator3080Ti* fb = nullptr;
    sim::Regulator3080Ti* ms = nullptr;

private:
    // An empty code puts the regulator under automatic control, matching the Mcu board's mode 0.
    static void SetRail(sim::Regulator3080Ti& r, const std::optional<std::uint16_t>& code) {
        if (code) r.SetFixed(*code);
        else r.SetAutomatic();
    }
    // Keeps the power-on pattern of the bits the controller does not own.
    static void SetRest(sim::Regulator3080Ti& r, std::uint8_t frequency, std::uint8_t loadline, std::uint8_t ocp) {
        r.Poke(0xBD, {static_cast<std::uint8_t>(frequency * 10), 0x00});
        r.Poke(0x1E, {static_cast<std::uint8_t>(0x40 | (loadline & 0x0F))});
        // OCP on and off each write a fixed pattern to 0xEC, 0x44, 0xEE and 0x6A, but Get looks
        // only at 0xEC.
        r.Poke(0xEC, {0x00, static_cast<std::uint8_t>(ocp ? 0x21 : 0x01)});
        r.Poke(0x44, {0x00, static_cast<std::uint8_t>(ocp ? 0x08 : 0x00)});
        r.Poke(0xEE, {static_cast<std::uint8_t>(ocp ? 0x4A : 0x0A), 0x00});
        r.Poke(0x6A, ocp ? std::vector<std::uint8_t>{0x63, 0x01} : std::vector<std::uint8_t>{0xA3, 0x02});
    }
};

// Separate from sim::BoardKind: a display name plus a maker that returns a fresh, unattached board
// for each test.
struct BoardKind {
    const char* name;
    std::function<std::unique_ptr<TestBoard>()> make;
};

// Both boards for parametrised tests; the names match each board's Name().
inline std::vector<BoardKind> BothBoards() {
    return {{"Mcu", [] { return std::unique_ptr<TestBoard>(new McuBoard()); }},
            {"Direct", [] { return std::unique_ptr<TestBoard>(new DirectBoard()); }}};
}

inline void PrintTo(const BoardKind& kind, std::ostream* out) { *out << kind.name; }

// Gives gtest the board's name as the parameter's suffix, so the same test shows up once as Mcu
// and once as Direct.
inline std::string KindName(const ::testing::TestParamInfo<BoardKind>& info) { return info.param.name; }

// Both rails fixed at these codes, or automatic; everything else at its power-on value.
inline BoardState Fixed(std::optional<std::uint16_t> nv, std::optional<std::uint16_t> ms = std::nullopt) {
    // Only the two rails change; every other field keeps the BoardState default.
    BoardState s;
    s.nvvdd = nv;
    s.msvdd = ms;
    return s;
}

// The board of the runs that change every setting.
inline const BoardState kAllChangedBoard = Fixed(200, 200);
// That board after an Apply of every setting changed.
inline const BoardState kAllChangedAfterApply = [] {
    // Builds the expected state field by field on top of NV 192 and MS 128 fixed.
    BoardState s = Fixed(192, 128);
    s.fbvdd = 248;
    s.nvFrequency = 10;
    s.msFrequency = 3;
    s.nvLoadline = 5;
    s.msLoadline = 15;
    s.nvOcp = 0;
    s.msOcp = 0;
    return s;
}();

}  // namespace rtx3080ti_test
