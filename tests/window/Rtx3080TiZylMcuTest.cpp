// The RTX 3080 Ti board driven through its MCU: the probe, and the register traffic of Apply,
// Default and Auto, each also with a failure at every transfer.
#include "Rtx3080TiFixture.h"

#include "boards/McuHandshake.h"

namespace rtx3080ti_test {
namespace {

// Checks how the RTX 3080 Ti controller talks to the board's MCU by running Activate, Apply,
// LoadDefaults, SaveProfile and SetAuto against a simulated board and comparing the logged
// transfers with expected scripts. A script is a list of steps, each step a list of transfers, and
// Join strings scripts together in order. Apply and LoadDefaults read each setting, write only
// what differs, pause after each write and end with Refresh, the full re-read that fills the
// panel. The sweep tests replay the same scripts with a failure injected at each transfer in turn,
// and the probe tests check detection through an identification read and a handshake write.
const BoardKind kMcuKind = BothBoards()[0];

// MCU reads: the status block is 10 bytes, the paired registers 3.
Io Rm(std::uint8_t reg) { return Rn(kMcu, reg, reg == 0x19 ? 10 : 3); }
// Each written register pairs with a read register in the scripts below: OCP is read at 0x1B and
// written at 0x12 (NV) or 0x16 (MS); voltages are read at 0x19 and written at 0x10 (NVVDD), 0x18
// (FBVDD) and 0x14 (MSVDD); frequencies are read at 0x1C and written at 0x13 and 0x17; loadlines
// are read at 0x1A and written at 0x11 and 0x15.
Io Wm(std::uint8_t reg, std::vector<std::uint8_t> bytes) { return W(kMcu, reg, std::move(bytes)); }

// One setting that differs: read, write, pause.
Script Changes(std::uint8_t readReg, std::uint8_t writeReg, std::vector<std::uint8_t> bytes) {
    // The MCU needs the time whether or not it acknowledged.
    return {{Rm(readReg), Wm(writeReg, std::move(bytes)).OnFailSkips(0), P(100)}};
}
// This is a setting that already matches the panel: it gets its read as one step, with no write
// and no pause.
Script Same(std::uint8_t readReg) { return {{Rm(readReg)}}; }
// Handing a rail back: no pause follows.
Script Restores(std::uint8_t writeReg) { return {{Rm(0x19), Wm(writeReg, {0x03, 0x00, 0x00, 0x00})}}; }

// Every panel item gets its own read, even where several items come from one register, so the
// 10-byte status block at 0x19 is read four times. Each read is a separate step, and Fills names
// the item it updates, so a failure sweep can tie a failed read to that item alone.
Script Refresh() {
    return {{Rm(0x19).Fills(PanelItem::Auto)},        {Rm(0x19).Fills(PanelItem::Nvvdd)},
            {Rm(0x19).Fills(PanelItem::Fbvdd)},       {Rm(0x19).Fills(PanelItem::Msvdd)},
            {Rm(0x1C).Fills(PanelItem::NvFrequency)}, {Rm(0x1C).Fills(PanelItem::MsFrequency)},
            {Rm(0x1A).Fills(PanelItem::NvLoadline)},  {Rm(0x1B).Fills(PanelItem::NvOcp)},
            {Rm(0x1A).Fills(PanelItem::MsLoadline)},  {Rm(0x1B).Fills(PanelItem::MsOcp)}};
}

// The settings come in the order the controller walks them: both OCPs, then NVVDD, FBVDD and
// MSVDD, both frequencies and both loadlines. The third voltage byte carries the code, so 0xC0 is
// 192, 0xF8 is 248 and 0x80 is 128, as the everything-differs case expects afterwards. {0x01,
// 0x00} turns OCP off (state 0).
const Script kAllChangedApply = Join({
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

// This state differs from BoardState{}, the state LoadDefaults must leave, in every setting, so
// kAllDefaultsWritten touches each of them.
const BoardState kAwayFromDefaults = [] {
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
// Starting from kAwayFromDefaults, OCP is rewritten as {0x01, 0x01}, both fixed rails are handed
// back, FBVDD is set to 0xDC (220), the frequencies to 4 and the loadlines to 1. The seven Changes
// each pause 100, Restores adds no pause, and a single 200 pause comes before the closing Refresh.
const Script kAllDefaultsWritten = Join({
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

class Rtx3080TiMcuTest : public Rtx3080TiTest {};

// A fresh Activate issues only the Refresh reads and writes nothing.
TEST_F(Rtx3080TiMcuTest, ActivateReadsEverySettingWithItsOwnRead) {
    AddBoard(kMcuKind);
    Controller().Activate();
    ExpectTraffic(Refresh());
    ExpectTransportOf(0);
}

TEST_F(Rtx3080TiMcuTest, ApplyWritesWhatDiffersInItsOrderAndPausesAfterEachWrite) {
    struct Case {
        const char* what;
        BoardState board;
        std::vector<Choice> choices;
        Script script;
        BoardState after;
    };
    // Both memory rails end at 192 with everything else at the BoardState defaults, which is the
    // state the Auto-on case leaves.
    const BoardState fbAndMsChanged = [] {
        BoardState s;
        s.fbvdd = 192;
        s.msvdd = 192;
        return s;
    }();
    // The panel shows OCP state 2 as Enable, yet Apply still finds it different from Enable and
    // writes {0x01, 0x01}. Afterwards the board is back at state 1, which is what Fixed(200)
    // holds.
    const BoardState ocpTwo = [] {
        BoardState s = Fixed(200);
        s.nvOcp = 2;
        return s;
    }();
    // Each case visits the nine settings in the same order. A setting the panel leaves equal to
    // the board costs one read, and a differing one costs a read, a write and a 100 pause. A rail
    // under Auto, or a list with no selection, gets no read at all.
    const Case cases[] = {
        {"panel equal to the board: reads only", Fixed(200), {},
         Join({Same(0x1B), Same(0x1B), Same(0x19), Same(0x19), Same(0x19), Same(0x1C), Same(0x1C), Same(0x1A),
               Same(0x1A), Refresh()}),
         Fixed(200)},
        {"everything differs", kAllChangedBoard, kAllChangedChoices, kAllChangedApply,
         [] {
             BoardState s = Fixed(192, 128);
             s.fbvdd = 248;
             s.nvFrequency = 10;
             s.msFrequency = 3;
             s.nvLoadline = 5;
             s.msLoadline = 15;
             s.nvOcp = 0;
             s.msOcp = 0;
             return s;
         }()},
        {"slider 1000 at 64 against a board at 1.25 V", Fixed(200), {{ctl::kRow1Slider, 64}},
         Join({Same(0x1B), Same(0x1B), Changes(0x19, 0x10, {0x03, 0x01, 0xC0, 0x00}), Same(0x19), Same(0x19),
               Same(0x1C), Same(0x1C), Same(0x1A), Same(0x1A), Refresh()}),
         Fixed(192)},
        {"Auto on: NVVDD is not even read, FBVDD and MSVDD are written", BoardState{},
         {{ctl::kRow2Slider, 0}, {ctl::kRow3Slider, 64}},
         Join({Same(0x1B), Same(0x1B), Changes(0x19, 0x18, {0x03, 0x01, 0xC0, 0x00}),
               Changes(0x19, 0x14, {0x03, 0x01, 0xC0, 0x00}), Same(0x1C), Same(0x1C), Same(0x1A), Same(0x1A),
               Refresh()}),
         fbAndMsChanged},
        {"an OCP state other than 1 differs from Enable", ocpTwo, {},
         Join({Changes(0x1B, 0x12, {0x01, 0x01}), Same(0x1B), Same(0x19), Same(0x19), Same(0x19), Same(0x1C),
               Same(0x1C), Same(0x1A), Same(0x1A), Refresh()}),
         Fixed(200)},
        {"lists without a selection are neither read nor written", Fixed(200),
         {{ctl::kList3Left, kTyped}, {ctl::kList3Right, kTyped}, {ctl::kList2Left, kTyped}, {ctl::kList2Right, kTyped}},
         Join({Same(0x19), Same(0x19), Same(0x19), Same(0x1C), Same(0x1C), Refresh()}), Fixed(200)},
    };
    // ExpectRun is given each case's starting state and expected end state, so one added board
    // serves every case.
    AddBoard(kMcuKind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRun(c.board, c.choices, [](IVgaControl& controller) { controller.Apply(); }, c.script, c.after);
    }
}

TEST_F(Rtx3080TiMcuTest, LoadDefaultsWritesOnlyWhatIsNotAtItsDefault) {
    struct Case {
        const char* what;
        BoardState board;
        Script script;
    };
    // The NV OCP 2 case writes out its traffic as a single step: read 0x1B, write {0x01, 0x01} to
    // 0x12, pause 100, then the remaining reads, the 200 pause and the Refresh reads. MS OCP at
    // byte 1 already counts as Enabled, so it is read and left alone.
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
        // Every case must end at BoardState{}, the defaults, whatever state it started from.
        ExpectRun(c.board, {}, [](IVgaControl& controller) { controller.LoadDefaults(); }, c.script, BoardState{});
    }
}

// The MCU's OCP state goes into the profile as the board reports it, not as the panel shows it.
TEST_F(Rtx3080TiMcuTest, SaveKeepsTheOcpStateBytesAsRead) {
    AddBoard(kMcuKind);
    BoardState board;
    board.nvOcp = 2;
    board.msOcp = 3;
    Board().Set(board);
    Rtx3080TiControl& controller = Controller();
    controller.Activate();
    // This is a precondition: the panel has folded state 2 into its Enable entry, so the profile
    // check below can tell the board's byte from the panel's choice.
    ASSERT_EQ(panel.GetSelection(ctl::kList3Left), 1);
    controller.SaveProfile(panel.IsChecked(ctl::kSync));
    // Apart from the OCP lines, every value is the default state. AUTO=1 because NVVDD is
    // automatic, and NVVDD=175 and MSVDD=175 are the automatic readings, the code that shows as
    // 1.09375 V in the SetAuto test. Each line ends in CRLF.
    EXPECT_NE(ProfileText().find("[RTX3080TiZYL]\r\nAUTO=1\r\nNVVDD=175\r\nFBVDD=220\r\nMSVDD=175\r\n"
                                 "NVPWM=4\r\nMSPWM=4\r\nNVLL=1\r\nMSLL=1\r\nNVOCP=2\r\nMSOCP=3\r\nSYNC=0\r\n"),
              std::string::npos)
        << ProfileText();
}

TEST_F(Rtx3080TiMcuTest, SetAutoHandsTheRailBackOnlyWhenItIsFixed) {
    struct Case {
        const char* what;
        BoardState board;
        Script script;
    };
    // For a fixed rail, the status block is read, the hand-back bytes are written to 0x10, and
    // 0x19 is read again for the measurement. For a rail that is already automatic, the write is
    // left out.
    const Case cases[] = {
        {"fixed rail", Fixed(200), {{Rm(0x19), Wm(0x10, {0x03, 0x00, 0x00, 0x00}), Rm(0x19)}}},
        {"rail already automatic", BoardState{}, {{Rm(0x19), Rm(0x19)}}},
    };
    AddBoard(kMcuKind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board().Set(c.board);
        Rtx3080TiControl& controller = Controller();
        controller.Activate();
        controller.SetAuto(false);  // the box was unchecked first
        // This drops the traffic of Activate and SetAuto(false), so only what SetAuto(true) sends
        // is compared.
        ClearLog();
        controller.SetAuto(true);
        ExpectTraffic(c.script);
        EXPECT_TRUE(controller.IsAuto());
        EXPECT_FALSE(panel.IsEnabled(ctl::kRow1Slider));
        // In both cases the row ends up showing the automatic measurement, and the board holds no
        // fixed NVVDD.
        EXPECT_EQ(panel.Text(ctl::kRow1Value), L"1.09375 V");
        EXPECT_FALSE(Board().Get().nvvdd.has_value());
    }
}

TEST_F(Rtx3080TiMcuTest, ALoadlineBeyondFifteenShowsLevelOne) {
    AddBoard(kMcuKind);
    BoardState s;
    s.nvLoadline = 20;
    s.msLoadline = 255;
    Board().Set(s);
    Controller().Activate();
    // Readings above 15 fall back to level 1, so 20 and 255 both select entry 1.
    EXPECT_EQ(panel.GetSelection(ctl::kList2Left), 1);
    EXPECT_EQ(panel.GetSelection(ctl::kList2Right), 1);
}

TEST_F(Rtx3080TiMcuTest, AFailureAnywhereInApplySkipsOnlyItsOwnStep) {
    AddBoard(kMcuKind);
    // In Changes a failed write skips nothing (OnFailSkips(0)), so each injected write failure
    // still leaves its pause and every later step in the traffic.
    RunSweep(kMcuKind, {kAllChangedBoard, kAllChangedChoices, nullptr,
                        [](IVgaControl& controller) { controller.Apply(); }, kAllChangedApply, {}, {}});
}

TEST_F(Rtx3080TiMcuTest, AFailureAnywhereInLoadDefaultsSkipsOnlyItsOwnStep) {
    AddBoard(kMcuKind);
    RunSweep(kMcuKind, {kAwayFromDefaults, {}, nullptr, [](IVgaControl& controller) { controller.LoadDefaults(); },
                        kAllDefaultsWritten, {}, {}});
}

TEST_F(Rtx3080TiMcuTest, AFailureAnywhereInSetAuto) {
    AddBoard(kMcuKind);
    // The status read and the hand-back write share one step, and the closing read fills NVVDD.
    // After any failure, Row 1's slider is expected to stay disabled.
    RunSweep(kMcuKind, {Fixed(200), {}, nullptr, [](IVgaControl& controller) { controller.SetAuto(true); },
                        {{Rm(0x19), Wm(0x10, {0x03, 0x00, 0x00, 0x00})}, {Rm(0x19).Fills(PanelItem::Nvvdd)}},
                        {PanelItem::Nvvdd},
                        {{Key(ctl::kRow1Slider, "enabled"), "0"}}});
}

// ---- Detection probe ----------------------------------------------------------------------------

class Rtx3080TiMcuProbeTest : public Rtx3080TiTest {};

TEST_F(Rtx3080TiMcuProbeTest, DetectsOnlyAnIdentifiedMcuThatTakesTheHandshake) {
    const std::array<std::uint8_t, 5> handshake = mcu::HandshakeBytes();
    const std::vector<std::uint8_t> handshakeBytes(handshake.begin(), handshake.end());
    // Identification is a 6-byte read of 0xB1. Only bytes 2 and 3 decide detection, and the cases
    // accept 0x2D and 0x03.
    const Io identify = Rn(kMcu, 0xB1, 6);
    // The handshake is sent only after a matching identification. A failed handshake write means
    // the MCU is not detected.
    const Io shake = W(kMcu, 0xB2, handshakeBytes);

    struct Case {
        const char* what;
        std::optional<std::vector<std::uint8_t>> identification;  // none: no MCU on the bus
        std::uint64_t failAt;                                     // 0: no injected failure
        bool detected;
        Ios traffic;
    };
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
        // Each case gets its own GPU id, 0x1000 plus its index. The case without identification
        // adds a GPU with no MCU, so its read fails on the bus.
        sim::SimGpu& gpu =
            AddBoardGpu(c.identification ? sim::BoardKind::Rtx3080TiMcu : sim::BoardKind::None, 0x1000 + i,
                        "NVIDIA GeForce RTX 3080 Ti", kBoardSubsystem);
        sim::Mcu3080Ti* device = c.identification ? &DeviceOn<sim::Mcu3080Ti>(gpu, kMcu) : nullptr;
        if (device) device->Poke(0xB1, *c.identification);
        Gpus();
        // The GPU list is built before the log is cleared, so only the probe's own transfers are
        // compared.
        ClearLog();
        // failAt counts transfers from 1: a value of 1 fails the identification read and 2 fails
        // the handshake.
        if (c.failAt) machine.FailTransferAt(c.failAt);
        GpuBus bus(Gpus(), 0, 1);
        EXPECT_EQ(McuType().probe(IdentityOf(Gpus(), 0), bus), c.detected);
        ExpectTraffic(c.traffic);
        ExpectTransportOf(0);
        if (device) {
            // The device stays locked exactly when detection fails, so a detected MCU has taken
            // the handshake and is unlocked.
            EXPECT_EQ(device->IsLocked(), !c.detected);
        }
        // Faults, the GPU list and the GPUs are cleared so the next case starts from an empty
        // machine.
        machine.ClearTransferFaults();
        ReleaseGpus();
        machine.Gpus().clear();
    }
}

TEST_F(Rtx3080TiMcuProbeTest, AGpuIndexBeyondTheListProbesNothing) {
    AddBoard(kMcuKind);
    Gpus();
    // With one GPU, index 1 lies past the list, so probe must return false before any transfer is
    // logged.
    GpuBus bus(Gpus(), 1, 1);
    EXPECT_FALSE(McuType().probe(IdentityOf(Gpus(), 1), bus));
    EXPECT_TRUE(machine.Log().Entries().empty());
}

}  // namespace
}  // namespace rtx3080ti_test
