#pragma once
// The RTX 3080 Ti's register traffic as its two protocols make it, as tables for the traffic
// toolkit: the board read, each setting's register operations, and the Apply, Default and Auto
// runs shared by the board tests and by the window's fault sweep (which item a failed read leaves
// unread). Each script ends with the read of every setting that the window makes after the run.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "BoardTrafficFixture.h"
#include "boards/Rtx3080TiFamily.h"
#include "boards/Rtx3080TiItems.h"
#include "support/Rtx3080TiSimBoard.h"
#include "support/Traffic.h"

namespace rtx3080ti_test {

// The item each read of the board fills.
using PanelItem = rtx3080ti::Item;

using traffic::Io;
using traffic::Ios;
using traffic::Join;
using traffic::P;
using traffic::R;
using traffic::Rn;
using traffic::Script;
using traffic::W;

// What the runs that change every setting ask for, from kAllChangedBoard.
inline const rtx3080ti::BoardSettings kAllChangedWanted =
    Want<PanelItem>({{PanelItem::Auto, 0}, {PanelItem::Nvvdd, 192}, {PanelItem::Fbvdd, 248},
                     {PanelItem::Msvdd, 128}, {PanelItem::NvFrequency, 10}, {PanelItem::MsFrequency, 3},
                     {PanelItem::NvLoadline, 5}, {PanelItem::MsLoadline, 15}, {PanelItem::NvOcp, 0},
                     {PanelItem::MsOcp, 0}});

namespace mcu_traffic {

// MCU reads: the status block is 10 bytes, the paired registers 3.
inline Io Rm(std::uint8_t reg) { return Rn(kMcu, reg, reg == 0x19 ? 10 : 3); }
inline Io Wm(std::uint8_t reg, std::vector<std::uint8_t> bytes) { return W(kMcu, reg, std::move(bytes)); }

// One setting that differs: read, write, pause.
inline Script Changes(std::uint8_t readReg, std::uint8_t writeReg, std::vector<std::uint8_t> bytes) {
    // The MCU needs the time whether or not it acknowledged.
    return {{Rm(readReg), Wm(writeReg, std::move(bytes)).OnFailSkips(0), P(100)}};
}
inline Script Same(std::uint8_t readReg) { return {{Rm(readReg)}}; }
// Handing a rail back: no pause follows.
inline Script Restores(std::uint8_t writeReg) { return {{Rm(0x19), Wm(writeReg, {0x03, 0x00, 0x00, 0x00})}}; }

inline Script Refresh() {
    return {{Rm(0x19).Fills(PanelItem::Auto)},        {Rm(0x19).Fills(PanelItem::Nvvdd)},
            {Rm(0x19).Fills(PanelItem::Fbvdd)},       {Rm(0x19).Fills(PanelItem::Msvdd)},
            {Rm(0x1C).Fills(PanelItem::NvFrequency)}, {Rm(0x1C).Fills(PanelItem::MsFrequency)},
            {Rm(0x1A).Fills(PanelItem::NvLoadline)},  {Rm(0x1B).Fills(PanelItem::NvOcp)},
            {Rm(0x1A).Fills(PanelItem::MsLoadline)},  {Rm(0x1B).Fills(PanelItem::MsOcp)}};
}

inline const Script kAllChangedApply = Join({
    Changes(0x1B, 0x12, {0x01, 0x00}),
    Changes(0x1B, 0x16, {0x01, 0x00}),
    Changes(0x19, 0x10, {0x03, 0x01, 0xC0, 0x00}),
    Changes(0x19, 0x18, {0x03, 0x01, 0xF8, 0x00}),
    Changes(0x19, 0x14, {0x03, 0x01, 0x80, 0x00}),
    Changes(0x1C, 0x13, {0x01, 0x0A}),
    Changes(0x1C, 0x17, {0x01, 0x03}),
    Changes(0x1A, 0x11, {0x01, 0x05}),
    Changes(0x1A, 0x15, {0x01, 0x0F}),
    Refresh(),
});

inline const BoardState kAwayFromDefaults = [] {
    BoardState s = Fixed(200, 180);
    s.fbvdd = 240;
    s.nvFrequency = 10;
    s.msFrequency = 3;
    s.nvLoadline = 5;
    s.msLoadline = 15;
    s.nvOcp = 0;
    s.msOcp = 0;
    return s;
}();
inline const Script kAllDefaultsWritten = Join({
    Changes(0x1B, 0x12, {0x01, 0x01}),
    Changes(0x1B, 0x16, {0x01, 0x01}),
    Restores(0x10),
    Changes(0x19, 0x18, {0x03, 0x01, 0xDC, 0x00}),
    Restores(0x14),
    Changes(0x1C, 0x13, {0x01, 0x04}),
    Changes(0x1C, 0x17, {0x01, 0x04}),
    Changes(0x1A, 0x11, {0x01, 0x01}),
    Changes(0x1A, 0x15, {0x01, 0x01}),
    {{P(200)}},
    Refresh(),
});

// Auto on a fixed NVVDD: the hand-back, then NVVDD read.
inline const Script kAutoThenRead = {{Rm(0x19), Wm(0x10, {0x03, 0x00, 0x00, 0x00})}, {Rm(0x19).Fills(PanelItem::Nvvdd)}};

}  // namespace mcu_traffic

namespace regulator_traffic {

inline Io Rv(std::uint8_t device, std::uint8_t reg) { return Rn(device, reg, reg == 0x1E ? 1 : 2); }

// ---- Register operations as traffic, each one step. A read that only prepares a write-back skips
// just that write when it fails; the operation goes on.

// ReadVoltage of a rail that holds a fixed voltage, or one under automatic control.
inline Script ReadsVoltage(std::uint8_t d, bool fixed) { return {{Rv(d, 0xE1), Rv(d, fixed ? 0x21 : 0x8B)}}; }
inline Script WritesVoltage(std::uint8_t d, std::uint16_t code, std::vector<std::uint8_t> control) {
    return {{W(d, 0x24, {0x00, 0x01}), W(d, 0x21, {std::uint8_t(code), std::uint8_t(code >> 8)}),
             Rv(d, 0xE1).OnFailSkips(1), W(d, 0xE1, std::move(control))}};
}
// WriteMemoryVoltage on a regulator already in fixed mode: its read finds nothing to change, so
// the code is written whether or not the read succeeds.
inline Script WritesMemoryVoltage(std::uint16_t code) {
    return {{Rv(kFb, 0xE1).OnFailSkips(0), W(kFb, 0x21, {std::uint8_t(code), std::uint8_t(code >> 8)})}};
}
inline Script RestoresAuto(std::uint8_t d, std::vector<std::uint8_t> control) {
    return {{Rv(d, 0xE1).OnFailSkips(1), W(d, 0xE1, std::move(control)), W(d, 0x24, {0xD0, 0x00})}};
}
inline Script WritesFrequency(std::uint8_t d, std::uint8_t wire) { return {{W(d, 0xBD, {wire, 0x00}), W(d, 0x05, {0x00})}}; }
inline Script WritesLoadline(std::uint8_t d, std::uint8_t loadline, std::uint8_t step) {
    return {{Rv(d, 0x1E).OnFailSkips(1), W(d, 0x1E, {loadline}), W(d, 0x06, {step})}};
}
inline Script WritesOcp(std::uint8_t d, bool enable) {
    return {{Rv(d, 0xEC).OnFailSkips(1), W(d, 0xEC, {0x00, std::uint8_t(enable ? 0x21 : 0x01)}),
             Rv(d, 0x44).OnFailSkips(1), W(d, 0x44, {0x00, std::uint8_t(enable ? 0x08 : 0x00)}),
             Rv(d, 0xEE).OnFailSkips(1), W(d, 0xEE, {std::uint8_t(enable ? 0x4A : 0x0A), 0x00}),
             enable ? W(d, 0x6A, {0x63, 0x01}) : W(d, 0x6A, {0xA3, 0x02})}};
}

// An Apply or Default step: its read(s), then the write sequence, as one step.
inline Script Step(const Script& reads, const Script& writes) { return {traffic::Flat(reads) + traffic::Flat(writes)}; }
inline Script Same(std::uint8_t d, std::uint8_t reg) { return {{Rv(d, reg)}}; }

inline Script Filled(Script script, PanelItem item) {
    for (traffic::Step& step : script)
        for (Io& io : step) io = io.Fills(item);
    return script;
}

inline Script Refresh(bool nvFixed, bool msFixed) {
    return Join({{{Rv(kNv, 0xE1).Fills(PanelItem::Auto)}},
                 Filled(ReadsVoltage(kNv, nvFixed), PanelItem::Nvvdd),
                 Filled(ReadsVoltage(kFb, true), PanelItem::Fbvdd),
                 Filled(ReadsVoltage(kMs, msFixed), PanelItem::Msvdd),
                 {{Rv(kNv, 0xBD).Fills(PanelItem::NvFrequency)}, {Rv(kMs, 0xBD).Fills(PanelItem::MsFrequency)},
                  {Rv(kNv, 0x1E).Fills(PanelItem::NvLoadline)}, {Rv(kNv, 0xEC).Fills(PanelItem::NvOcp)},
                  {Rv(kMs, 0x1E).Fills(PanelItem::MsLoadline)}, {Rv(kMs, 0xEC).Fills(PanelItem::MsOcp)}}});
}

// Voltage control of the NVVDD and MSVDD regulators with their power-on bits, fixed and automatic.
inline const std::vector<std::uint8_t> kFixedControl = {0x12, 0x60};
inline const std::vector<std::uint8_t> kAutoControl = {0x02, 0x40};

inline const Script kAllChangedApply = Join({
    Step(Same(kNv, 0xEC), WritesOcp(kNv, false)),
    Step(Same(kMs, 0xEC), WritesOcp(kMs, false)),
    Step(ReadsVoltage(kNv, true), WritesVoltage(kNv, 192, kFixedControl)),
    Step(ReadsVoltage(kFb, true), WritesMemoryVoltage(248)),
    Step(ReadsVoltage(kMs, true), WritesVoltage(kMs, 128, kFixedControl)),
    Step(Same(kNv, 0xBD), WritesFrequency(kNv, 100)),
    Step(Same(kMs, 0xBD), WritesFrequency(kMs, 30)),
    Step(Same(kNv, 0x1E), WritesLoadline(kNv, 0x45, 0x08)),
    Step(Same(kMs, 0x1E), WritesLoadline(kMs, 0x4F, 0x18)),
    Refresh(true, true),
});

// Away from the defaults everywhere but in the rails' mode.
inline const BoardState kAwayFromDefaults = [] {
    BoardState s;
    s.fbvdd = 240;
    s.nvFrequency = 10;
    s.msFrequency = 3;
    s.nvLoadline = 5;
    s.msLoadline = 15;
    s.nvOcp = 0;
    s.msOcp = 0;
    return s;
}();
inline const Script kAllDefaultsWritten = Join({
    Step(Same(kNv, 0xEC), WritesOcp(kNv, true)),
    Step(Same(kMs, 0xEC), WritesOcp(kMs, true)),
    RestoresAuto(kNv, kAutoControl),
    Step(ReadsVoltage(kFb, true), WritesMemoryVoltage(220)),
    RestoresAuto(kMs, kAutoControl),
    Step(Same(kNv, 0xBD), WritesFrequency(kNv, 40)),
    Step(Same(kMs, 0xBD), WritesFrequency(kMs, 40)),
    Step(Same(kNv, 0x1E), WritesLoadline(kNv, 0x41, 0x00)),
    Step(Same(kMs, 0x1E), WritesLoadline(kMs, 0x41, 0x00)),
    Refresh(false, false),
});

// Auto: the hand-back, then NVVDD read.
inline const Script kAutoThenRead = Join({RestoresAuto(kNv, kAutoControl), Filled(ReadsVoltage(kNv, false), PanelItem::Nvvdd)});

}  // namespace regulator_traffic

// ---- Either board on its own GPU, driven by its protocol ----------------------------------------

using Board = rtx3080ti::Board;

class Rtx3080TiTrafficTest : public BoardTrafficTest {
protected:
    // The board on the machine's first GPU.
    TestBoard& AddBoard(const BoardKind& kind, std::uint32_t subsystem = kBoardSubsystem) {
        kind_ = kind.make();
        sim::SimGpu& gpu = AddBoardGpu(sim::BoardKind::None, 0x1100, "NVIDIA GeForce RTX 3080 Ti", subsystem);
        kind_->AttachTo(gpu);
        return *kind_;
    }
    TestBoard& Sim() { return *kind_; }

    // The program's board, made after the GPU list exists.
    Board& TheBoard() {
        if (!board_) board_ = MakeBoard<Rtx3080TiFamily>(kind_->Kind());
        return *board_;
    }

    // A fresh simulated board of the same kind on the same GPU, and a fresh program's board.
    void Rebuild(const BoardKind& kind) {
        kind_ = kind.make();
        kind_->AttachTo(machine.Gpus().at(0));
        board_.reset();
    }

    // Apply, then the read of every setting, as the window runs them.
    std::function<void(Board&)> ApplyThenRead(const rtx3080ti::BoardSettings& wanted) {
        return [this, wanted](Board& board) {
            Run(board.Apply(wanted));
            board.ReadAll();
        };
    }
    std::function<void(Board&)> DefaultsThenRead() {
        return [this](Board& board) {
            Run(board.Defaults());
            board.ReadAll();
        };
    }
    // NVVDD handed back, then read.
    std::function<void(Board&)> AutoThenRead() {
        return [this](Board& board) {
            Run(board.Auto());
            board.Read(PanelItem::Nvvdd);
        };
    }

    // The operation on a board in `state` (then changed by `behindTheBoard`): its traffic, over GPU 0's port 1, and the board after.
    void ExpectRun(const BoardState& state, const std::function<void(Board&)>& operation, const Script& script,
                   const BoardState& after, const std::function<void()>& behindTheBoard = nullptr) {
        Sim().Set(state);
        if (behindTheBoard) behindTheBoard();
        Board& board = TheBoard();
        ClearLog();
        operation(board);
        ExpectTraffic(script);
        ExpectTransportOf(0);
        EXPECT_EQ(Sim().Get(), after);
    }

    // A failure at every transfer of the operation in turn, each on a fresh board in `state`: the
    // traffic is the script's cut by the toolkit's rule.
    void RunSweep(const BoardKind& kind, const BoardState& state, const std::function<void(Board&)>& operation,
                  const Script& script) {
        traffic::SweepFaults(traffic::TransferCount(traffic::Flat(script)), [&](std::size_t n) {
            Rebuild(kind);
            Sim().Set(state);
            Board& board = TheBoard();
            ClearLog();
            if (n > 0) machine.FailTransferAt(n);
            operation(board);
            machine.ClearTransferFaults();
            const Ios expected = traffic::WithFault(script, n);
            ASSERT_EQ(traffic::Logged(machine.Log(), expected), traffic::Lines(expected));
        });
    }

private:
    std::unique_ptr<TestBoard> kind_;
    std::unique_ptr<Board> board_;
};

}  // namespace rtx3080ti_test
