// The RTX 3080 Ti board driven through its MCU: the register traffic of its read, Apply, Default
// and Auto, each also with a failure at every transfer, and of detection's probe.
#include "Rtx3080TiTraffic.h"

#include "boards/McuHandshake.h"

namespace rtx3080ti_test {
namespace {

using namespace mcu_traffic;

// The first entry of BothBoards, used for every MCU test below.
const BoardKind kMcuKind = BothBoards()[0];

class Rtx3080TiMcuTrafficTest : public Rtx3080TiTrafficTest {};

TEST_F(Rtx3080TiMcuTrafficTest, ReadAllReadsEverySettingWithItsOwnRead) {
    AddBoard(kMcuKind);
    TheBoard().ReadAll();
    // Refresh() is the full read: 0x19 four times, 0x1C, 0x1A and 0x1B twice each.
    ExpectTraffic(Refresh());
    ExpectTransportOf(0);
}

TEST_F(Rtx3080TiMcuTrafficTest, ApplyWritesWhatDiffersInItsOrderAndPausesAfterEachWrite) {
    struct Case {
        const char* what;
        BoardState board;
        rtx3080ti::BoardSettings wanted;
        Script script;
        // Board state expected after the operation and its refresh.
        BoardState after;
    };
    const BoardState fbAndMsChanged = [] {
        BoardState s;
        s.fbvdd = 192;
        s.msvdd = 192;
        return s;
    }();
    const BoardState ocpTwo = [] {
        BoardState s = Fixed(200);
        s.nvOcp = 2;
        return s;
    }();
    using I = PanelItem;
    // These values match Fixed(200), so comparing against them finds nothing to write.
    const rtx3080ti::BoardSettings asTheBoard =
        Want<I>({{I::Auto, 0}, {I::Nvvdd, 200}, {I::Fbvdd, 220}, {I::Msvdd, 175}, {I::NvFrequency, 4},
                 {I::MsFrequency, 4}, {I::NvLoadline, 1}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}});
    // Apply goes in a fixed order: 0x1B twice (OCP), 0x19 up to three times (NVVDD, FBVDD, MSVDD),
    // 0x1C twice, 0x1A twice. Fixing NVVDD writes 0x10 with 0x03 0x01 and the code little-endian
    // (0xC0 = 192). FBVDD is written through 0x18 and MSVDD through 0x14. When settings are not
    // wanted, their 0x1B and 0x1A reads disappear.
    const Case cases[] = {
        {"wanted equal to the board: reads only", Fixed(200), asTheBoard,
         Join({Same(0x1B), Same(0x1B), Same(0x19), Same(0x19), Same(0x19), Same(0x1C), Same(0x1C), Same(0x1A),
               Same(0x1A), Refresh()}),
         Fixed(200)},
        {"everything differs", kAllChangedBoard, kAllChangedWanted, kAllChangedApply,
         kAllChangedAfterApply},
        {"NVVDD 192 against a board at 1.25 V", Fixed(200),
         Want<I>({{I::Auto, 0}, {I::Nvvdd, 192}, {I::Fbvdd, 220}, {I::Msvdd, 175}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}, {I::NvLoadline, 1}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}}),
         Join({Same(0x1B), Same(0x1B), Changes(0x19, 0x10, {0x03, 0x01, 0xC0, 0x00}), Same(0x19), Same(0x19),
               Same(0x1C), Same(0x1C), Same(0x1A), Same(0x1A), Refresh()}),
         Fixed(192)},
        {"Auto on: NVVDD is not even read, FBVDD and MSVDD are written", BoardState{},
         Want<I>({{I::Auto, 1}, {I::Nvvdd, 175}, {I::Fbvdd, 192}, {I::Msvdd, 192}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}, {I::NvLoadline, 1}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}}),
         Join({Same(0x1B), Same(0x1B), Changes(0x19, 0x18, {0x03, 0x01, 0xC0, 0x00}),
               Changes(0x19, 0x14, {0x03, 0x01, 0xC0, 0x00}), Same(0x1C), Same(0x1C), Same(0x1A), Same(0x1A),
               Refresh()}),
         fbAndMsChanged},
        {"an OCP state other than 1 differs from Enable", ocpTwo, asTheBoard,
         Join({Changes(0x1B, 0x12, {0x01, 0x01}), Same(0x1B), Same(0x19), Same(0x19), Same(0x19), Same(0x1C),
               Same(0x1C), Same(0x1A), Same(0x1A), Refresh()}),
         Fixed(200)},
        {"settings not wanted are neither read nor written", Fixed(200),
         Want<I>({{I::Auto, 0}, {I::Nvvdd, 200}, {I::Fbvdd, 220}, {I::Msvdd, 175}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}}),
         Join({Same(0x19), Same(0x19), Same(0x19), Same(0x1C), Same(0x1C), Refresh()}), Fixed(200)},
    };
    AddBoard(kMcuKind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRun(c.board, ApplyThenRead(c.wanted), c.script, c.after);
    }
}

TEST_F(Rtx3080TiMcuTrafficTest, DefaultsWriteOnlyWhatIsNotAtItsDefault) {
    struct Case {
        const char* what;
        BoardState board;
        Script script;
    };
    // Each write is followed by P(100), and Default ends with P(200) before the refresh. In the
    // written-out OCP script, only NV OCP at 0x1B is rewritten, through 0x12 with 0x01 0x01. The
    // 0x19 and 0x1C reads differ in length (10 and 3 bytes).
    const Case cases[] = {
        {"at the defaults with both rails automatic: only the final pause",
         BoardState{},
         Join({Same(0x1B), Same(0x1B), Same(0x19), Same(0x19), Same(0x19), Same(0x1C), Same(0x1C), Same(0x1A),
               Same(0x1A), {{P(200)}}, Refresh()})},
        {"everything away from the defaults: seven pauses, none after handing rails back", kAwayFromDefaults,
         kAllDefaultsWritten},
        // Enabled is the state byte 1 itself; any other non-zero byte is rewritten.
        {"NV OCP reported as 2, MS OCP as 1",
         [] { BoardState s; s.nvOcp = 2; return s; }(),
         {{Rn(0x5A, 0x1B, 3), W(0x5A, 0x12, {0x01, 0x01}), P(100), Rn(0x5A, 0x1B, 3), Rn(0x5A, 0x19, 10),
           Rn(0x5A, 0x19, 10), Rn(0x5A, 0x19, 10), Rn(0x5A, 0x1C, 3), Rn(0x5A, 0x1C, 3), Rn(0x5A, 0x1A, 3),
           Rn(0x5A, 0x1A, 3), P(200), Rn(0x5A, 0x19, 10), Rn(0x5A, 0x19, 10), Rn(0x5A, 0x19, 10), Rn(0x5A, 0x19, 10),
           Rn(0x5A, 0x1C, 3), Rn(0x5A, 0x1C, 3), Rn(0x5A, 0x1A, 3), Rn(0x5A, 0x1B, 3), Rn(0x5A, 0x1A, 3),
           Rn(0x5A, 0x1B, 3)}}},
        {"MS OCP reported as 2",
         [] { BoardState s; s.msOcp = 2; return s; }(),
         Join({Same(0x1B), {{Rn(0x5A, 0x1B, 3), W(0x5A, 0x16, {0x01, 0x01}), P(100)}}, Same(0x19), Same(0x19),
               Same(0x19), Same(0x1C), Same(0x1C), Same(0x1A), Same(0x1A), {{P(200)}}, Refresh()})},
    };
    AddBoard(kMcuKind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case must leave the board at its defaults, whatever it started from.
        ExpectRun(c.board, DefaultsThenRead(), c.script, BoardState{});
    }
}

TEST_F(Rtx3080TiMcuTrafficTest, AutoHandsTheRailBackOnlyWhenItIsFixed) {
    struct Case {
        const char* what;
        BoardState board;
        Script script;
    };
    // Handing back writes 0x10 with 0x03 and three zero bytes. No pause follows it, unlike the
    // Apply writes.
    const Case cases[] = {
        {"fixed rail", Fixed(200), {{Rm(0x19), Wm(0x10, {0x03, 0x00, 0x00, 0x00}), Rm(0x19)}}},
        {"rail already automatic", BoardState{}, {{Rm(0x19), Rm(0x19)}}},
    };
    AddBoard(kMcuKind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRun(c.board, AutoThenRead(), c.script, Fixed(std::nullopt));
    }
}

TEST_F(Rtx3080TiMcuTrafficTest, AFailureAnywhereInApplySkipsOnlyItsOwnStep) {
    AddBoard(kMcuKind);
    // Sweeps a failure over each transfer of the all-changed Apply script.
    RunSweep(kMcuKind, kAllChangedBoard, ApplyThenRead(kAllChangedWanted), kAllChangedApply);
}

TEST_F(Rtx3080TiMcuTrafficTest, AFailureAnywhereInDefaultsSkipsOnlyItsOwnStep) {
    AddBoard(kMcuKind);
    RunSweep(kMcuKind, kAwayFromDefaults, DefaultsThenRead(), kAllDefaultsWritten);
}

TEST_F(Rtx3080TiMcuTrafficTest, AFailureAnywhereInAuto) {
    AddBoard(kMcuKind);
    RunSweep(kMcuKind, Fixed(200), AutoThenRead(), kAutoThenRead);
}

// ---- Detection probe ----------------------------------------------------------------------------

class Rtx3080TiMcuProbeTest : public Rtx3080TiTrafficTest {};

TEST_F(Rtx3080TiMcuProbeTest, DetectsOnlyAnIdentifiedMcuThatTakesTheHandshake) {
    // The bytes the probe must write as its handshake.
    const std::array<std::uint8_t, 5> handshake = mcu::HandshakeBytes();
    const std::vector<std::uint8_t> handshakeBytes(handshake.begin(), handshake.end());
    // Identification is a 6-byte read from 0xB1. The handshake is written to 0xB2 only after it.
    const Io identify = Rn(kMcu, 0xB1, 6);
    const Io shake = W(kMcu, 0xB2, handshakeBytes);

    struct Case {
        const char* what;
        std::optional<std::vector<std::uint8_t>> identification;  // none: no MCU on the bus
        std::uint64_t failAt;                                     // 0: no injected failure
        bool detected;
        Ios traffic;
    };
    // Only bytes 2 and 3 of the identification are compared, against 0x2D and 0x03. A mismatch
    // stops the probe before the handshake. A failure at 1 hits the identification read, a failure
    // at 2 the handshake.
    const Case cases[] = {
        {"its own identification", std::vector<std::uint8_t>{0x05, 0x10, 0x2D, 0x03, 0x01, 0x07}, 0, true,
         {identify, shake}},
        {"bytes other than 2 and 3 are not looked at", std::vector<std::uint8_t>{0xFF, 0x00, 0x2D, 0x03, 0xEE, 0x99},
         0, true, {identify, shake}},
        {"byte 2 differs", std::vector<std::uint8_t>{0x05, 0x10, 0x2C, 0x03, 0x01, 0x07}, 0, false, {identify}},
        {"byte 3 differs", std::vector<std::uint8_t>{0x05, 0x10, 0x2D, 0x04, 0x01, 0x07}, 0, false, {identify}},
        {"identification read fails", std::vector<std::uint8_t>{0x05, 0x10, 0x2D, 0x03, 0x01, 0x07}, 1, false,
         {identify.Failing()}},
        {"handshake not acknowledged", std::vector<std::uint8_t>{0x05, 0x10, 0x2D, 0x03, 0x01, 0x07}, 2, false,
         {identify, shake.Failing()}},
        {"no MCU on the bus", std::nullopt, 0, false, {identify.Failing()}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        sim::SimGpu& gpu =
            AddBoardGpu(c.identification ? sim::BoardKind::Rtx3080TiMcu : sim::BoardKind::None, 0x1000 + i,
                        "NVIDIA GeForce RTX 3080 Ti", kBoardSubsystem);
        sim::Mcu3080Ti* device = c.identification ? &DeviceOn<sim::Mcu3080Ti>(gpu, kMcu) : nullptr;
        if (device) device->Poke(0xB1, *c.identification);
        Gpus();
        // Clearing after Gpus() keeps enumeration traffic out of the comparison.
        ClearLog();
        if (c.failAt) machine.FailTransferAt(c.failAt);
        EXPECT_EQ(ProbeSimBoard(sim::BoardKind::Rtx3080TiMcu, Gpus(), 0), c.detected);
        ExpectTraffic(c.traffic);
        ExpectTransportOf(0);
        if (device) {
            // The simulated MCU stays locked unless the probe detects it, for instance after an
            // unacknowledged handshake.
            EXPECT_EQ(device->IsLocked(), !c.detected);
        }
        machine.ClearTransferFaults();
        ReleaseGpus();
        // Removing the GPU keeps the next case's board alone at index 0.
        machine.Gpus().clear();
    }
}

TEST_F(Rtx3080TiMcuProbeTest, AGpuIndexBeyondTheListProbesNothing) {
    AddBoard(kMcuKind);
    Gpus();
    EXPECT_FALSE(ProbeSimBoard(sim::BoardKind::Rtx3080TiMcu, Gpus(), 1));
    // A probe of a missing index makes no transfer at all.
    EXPECT_TRUE(machine.Log().Entries().empty());
}

}  // namespace
}  // namespace rtx3080ti_test
