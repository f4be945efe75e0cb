// The RTX 3080 Ti board driven directly at its regulators: the register traffic of its read,
// Apply, Default and Auto, each also with a failure at every transfer, and detection's PCI probe.
#include "Rtx3080TiTraffic.h"

namespace rtx3080ti_test {
namespace {

using namespace regulator_traffic;

// The second of BothBoards(); every test here builds this kind, whose traffic the
// regulator_traffic scripts describe.
const BoardKind kDirectKind = BothBoards()[1];

class Rtx3080TiRegulatorTrafficTest : public Rtx3080TiTrafficTest {
protected:
    // Sim() narrowed to the direct board so a case can poke its regulators; the cast relies on
    // kind_ having been made from kDirectKind.
    DirectBoard& Direct() { return static_cast<DirectBoard&>(Sim()); }
};

TEST_F(Rtx3080TiRegulatorTrafficTest, ReadAllReadsEverySettingWithItsOwnRead) {
    AddBoard(kDirectKind);
    // Fixed(200) fixes NVVDD only, so the read takes NVVDD's fixed-voltage register and MSVDD's
    // automatic one, as Refresh(true, false) scripts.
    Sim().Set(Fixed(200));
    TheBoard().ReadAll();
    ExpectTraffic(Refresh(true, false));
    ExpectTransportOf(0);
}

TEST_F(Rtx3080TiRegulatorTrafficTest, ApplyWritesWhatDiffersInItsOrder) {
    struct Case {
        const char* what;
        BoardState board;
        // Runs after the board state is set and before the operation, to change a register the
        // state alone can't express; null in most cases.
        std::function<void(DirectBoard&)> poke;
        rtx3080ti::BoardSettings wanted;
        Script script;
        BoardState after;
    };
    using I = PanelItem;
    // Frequency (0xBD) and loadline (0x1E) reads of both regulators when nothing there differs:
    // each is one step with no write behind it.
    const Script readsOnlyTail = Join({Same(kNv, 0xBD), Same(kMs, 0xBD), Same(kNv, 0x1E), Same(kMs, 0x1E)});
    // With Auto on, the third case has no NVVDD voltage step at all, while MSVDD, read as
    // automatic, is written fixed at 192; the fifth leaves loadline and OCP unwanted, which drops
    // both 0xEC and both 0x1E reads from the Apply part.
    const Case cases[] = {
        {"wanted equal to the board: reads only", Fixed(200, 200), nullptr,
         Want<I>({{I::Auto, 0}, {I::Nvvdd, 200}, {I::Fbvdd, 220}, {I::Msvdd, 200}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}, {I::NvLoadline, 1}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}}),
         Join({Same(kNv, 0xEC), Same(kMs, 0xEC), ReadsVoltage(kNv, true), ReadsVoltage(kFb, true),
               ReadsVoltage(kMs, true), readsOnlyTail, Refresh(true, true)}),
         Fixed(200, 200)},
        {"everything differs", kAllChangedBoard, nullptr, kAllChangedWanted, kAllChangedApply,
         kAllChangedAfterApply},
        {"Auto on: regulator 0x40 keeps its voltage, MSVDD becomes fixed", Fixed(std::nullopt), nullptr,
         Want<I>({{I::Auto, 1}, {I::Nvvdd, 175}, {I::Fbvdd, 220}, {I::Msvdd, 192}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}, {I::NvLoadline, 1}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}}),
         Join({Same(kNv, 0xEC), Same(kMs, 0xEC), ReadsVoltage(kFb, true),
               Step(ReadsVoltage(kMs, false), WritesVoltage(kMs, 192, kFixedControl)), readsOnlyTail,
               Refresh(false, true)}),
         Fixed(std::nullopt, 192)},
        {"loadline level 5 onto a register holding 0xFF", Fixed(200),
         [](DirectBoard& b) { b.nv->Poke(0x1E, {0xFF}); },
         Want<I>({{I::Auto, 0}, {I::Nvvdd, 200}, {I::Fbvdd, 220}, {I::Msvdd, 175}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}, {I::NvLoadline, 5}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}}),
         Join({Same(kNv, 0xEC), Same(kMs, 0xEC), ReadsVoltage(kNv, true), ReadsVoltage(kFb, true),
               ReadsVoltage(kMs, false), Same(kNv, 0xBD), Same(kMs, 0xBD),
               Step(Same(kNv, 0x1E), WritesLoadline(kNv, 0xD5, 0x08)), Same(kMs, 0x1E), Refresh(true, false)}),
         [] {
             // Only the NVVDD loadline moves off Fixed(200); its write follows a read of register
             // 0x1E, which the poke set to 0xFF, and writes 0xD5 where the all-changed script
             // writes 0x45 for the same level.
             BoardState s = Fixed(200);
             s.nvLoadline = 5;
             return s;
         }()},
        {"settings not wanted are neither read nor written", Fixed(200, 200), nullptr,
         Want<I>({{I::Auto, 0}, {I::Nvvdd, 200}, {I::Fbvdd, 220}, {I::Msvdd, 200}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}}),
         Join({ReadsVoltage(kNv, true), ReadsVoltage(kFb, true), ReadsVoltage(kMs, true), Same(kNv, 0xBD),
               Same(kMs, 0xBD), Refresh(true, true)}),
         Fixed(200, 200)},
    };
    AddBoard(kDirectKind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh simulated board and program board for each case, so no state from the previous
        // case carries over; the GPU from AddBoard is reused.
        Rebuild(kDirectKind);
        ExpectRun(c.board, ApplyThenRead(c.wanted), c.script, c.after, [&] {
            if (c.poke) c.poke(Direct());
        });
    }
}

TEST_F(Rtx3080TiRegulatorTrafficTest, DefaultsRewriteTheRailModesEveryTime) {
    struct Case {
        const char* what;
        BoardState board;
        Script script;
    };
    const Script tail = Join({Same(kNv, 0xBD), Same(kMs, 0xBD), Same(kNv, 0x1E), Same(kMs, 0x1E)});
    // Both rails are rewritten to automatic control even when already automatic, as in the first
    // case, while the memory rail only gets a voltage read; every case must end at the default
    // BoardState.
    const Case cases[] = {
        {"at the defaults", BoardState{},
         Join({Same(kNv, 0xEC), Same(kMs, 0xEC), RestoresAuto(kNv, kAutoControl), ReadsVoltage(kFb, true),
               RestoresAuto(kMs, kAutoControl), tail, Refresh(false, false)})},
        {"fixed rails go back to automatic control", Fixed(200, 180),
         Join({Same(kNv, 0xEC), Same(kMs, 0xEC), RestoresAuto(kNv, kAutoControl), ReadsVoltage(kFb, true),
               RestoresAuto(kMs, kAutoControl), tail, Refresh(false, false)})},
        {"everything else away from the defaults", kAwayFromDefaults, kAllDefaultsWritten},
    };
    AddBoard(kDirectKind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No Rebuild here: one program board serves all three cases, and only the simulated state
        // is reset by ExpectRun.
        ExpectRun(c.board, DefaultsThenRead(), c.script, BoardState{});
    }
}

TEST_F(Rtx3080TiRegulatorTrafficTest, AutoAlwaysRewritesTheModeThenReadsTheMeasurement) {
    struct Case {
        const char* what;
        BoardState board;
        Script script;
    };
    // The two scripts are identical: Auto writes the mode back without skipping a rail that is
    // already automatic.
    const Case cases[] = {
        {"fixed rail", Fixed(200), Join({RestoresAuto(kNv, kAutoControl), ReadsVoltage(kNv, false)})},
        {"rail already automatic", BoardState{}, Join({RestoresAuto(kNv, kAutoControl), ReadsVoltage(kNv, false)})},
    };
    AddBoard(kDirectKind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRun(c.board, AutoThenRead(), c.script, BoardState{});
    }
}

TEST_F(Rtx3080TiRegulatorTrafficTest, AFailureAnywhereInApplySkipsOnlyWhatItMust) {
    AddBoard(kDirectKind);
    // Fails each transfer of the all-changed Apply in turn, each on a fresh board, and checks the
    // log against the script cut at that failure.
    RunSweep(kDirectKind, kAllChangedBoard, ApplyThenRead(kAllChangedWanted), kAllChangedApply);
}

TEST_F(Rtx3080TiRegulatorTrafficTest, AFailureAnywhereInDefaultsSkipsOnlyWhatItMust) {
    AddBoard(kDirectKind);
    RunSweep(kDirectKind, kAwayFromDefaults, DefaultsThenRead(), kAllDefaultsWritten);
}

TEST_F(Rtx3080TiRegulatorTrafficTest, AFailureAnywhereInAuto) {
    AddBoard(kDirectKind);
    RunSweep(kDirectKind, BoardState{}, AutoThenRead(), kAutoThenRead);
}

// ---- Detection probe ----------------------------------------------------------------------------

class Rtx3080TiRegulatorProbeTest : public Rtx3080TiTrafficTest {};

TEST_F(Rtx3080TiRegulatorProbeTest, TheSubsystemDeviceIdDecidesAlone) {
    struct Case {
        std::optional<std::uint32_t> subsystem;  // none: the PCI query fails
        bool detected;
    };
    // Only the upper 16 bits count: 0x3998 there with any lower half is detected, while a
    // neighbouring value, the same digits in the lower half, an extra top bit, or a failed query
    // is not.
    const Case cases[] = {
        {0x39980000, true}, {0x39981458, true}, {0x3998FFFF, true}, {0x39990000, false},
        {0x39970000, false}, {0x00003998, false}, {0xB9980000, false}, {std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subsystem ? *c.subsystem : 0xFFFFFFFFu);
        sim::SimGpu& gpu = machine.AddGpu(0x1000, "NVIDIA GeForce RTX 3080 Ti");
        gpu.subsystemId = c.subsystem;
        Gpus();
        EXPECT_EQ(ProbeSimBoard(sim::BoardKind::Rtx3080TiDirect, Gpus(), 0), c.detected);
        EXPECT_EQ(machine.TransferCount(), 0u);
        // The GPU list is released and emptied so the next case's GPU is again index 0.
        ReleaseGpus();
        machine.Gpus().clear();
    }
}

TEST_F(Rtx3080TiRegulatorProbeTest, NoQueryWithoutAReadyListOrBeyondIt) {
    machine.AddGpu(0x1000, "NVIDIA GeForce RTX 3080 Ti").subsystemId = kBoardSubsystem;
    Gpus();
    {
        const std::uint32_t calls = machine.NvApiCalls();
        // Index 1 is past the one-GPU list, so the probe must fail without any NvAPI call.
        EXPECT_FALSE(ProbeSimBoard(sim::BoardKind::Rtx3080TiDirect, Gpus(), 1));
        EXPECT_EQ(machine.NvApiCalls(), calls);
    }

    ReleaseGpus();
    // With initialization failing the list is not ready, and the probe at index 0 must again fail
    // without calling NvAPI.
    machine.FailInitialize();
    Gpus();
    const std::uint32_t notReadyCalls = machine.NvApiCalls();
    EXPECT_FALSE(ProbeSimBoard(sim::BoardKind::Rtx3080TiDirect, Gpus(), 0));
    EXPECT_EQ(machine.NvApiCalls(), notReadyCalls);
}

}  // namespace
}  // namespace rtx3080ti_test
