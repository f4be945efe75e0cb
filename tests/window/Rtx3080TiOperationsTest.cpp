// Apply, Default and Auto on either RTX 3080 Ti board as the window runs them: what the panel asks
// the board for, what the Auto box does to the NVVDD slider, and what the panel shows afterwards,
// also with a failure at every transfer. The register traffic of these runs is the board tests'.
#include "Rtx3080TiFixture.h"
#include "boards/Rtx3080TiTraffic.h"

namespace rtx3080ti_test {
namespace {

// Runs once per board kind from BothBoards, named by KindName; the cases below compare
// GetParam().name with "Mcu" and "Direct".
class Rtx3080TiOperationsTest : public Rtx3080TiTest, public ::testing::WithParamInterface<BoardKind> {};

INSTANTIATE_TEST_SUITE_P(BothControllers, Rtx3080TiOperationsTest, ::testing::ValuesIn(BothBoards()), KindName);

TEST_P(Rtx3080TiOperationsTest, ApplyAsksForWhatThePanelShowsThenShowsTheBoard) {
    struct Case {
        const char* what;
        const char* only;  // the board this case is for; null: both
        BoardState board;
        // Runs on the fresh board after its state is set and before the controller activates, so
        // it changes what activation reads.
        std::function<void(TestBoard&)> poke;
        std::vector<Choice> choices;
        rtx3080ti::BoardSettings wanted;
        BoardState after;
    };
    using I = PanelItem;
    // In the Auto cases the wanted NVVDD is 175 with Auto 1, and the board's NVVDD stays unset,
    // while FBVDD and MSVDD still get their slider values. The OCP case shows state 2 on the list
    // entry that state 1 uses, so Apply asks for 1 and the board ends as Fixed(200). A typed list
    // text has no selection, so its item is absent from the wanted settings.
    const Case cases[] = {
        {"panel equal to the board", nullptr, Fixed(200, 200), nullptr, {},
         Want<I>({{I::Auto, 0}, {I::Nvvdd, 200}, {I::Fbvdd, 220}, {I::Msvdd, 200}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}, {I::NvLoadline, 1}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}}),
         Fixed(200, 200)},
        {"everything differs", nullptr, kAllChangedBoard, nullptr, kAllChangedChoices, kAllChangedWanted,
         kAllChangedAfterApply},
        {"slider 1000 at 64 against a board at 1.25 V", nullptr, Fixed(200), nullptr, {{ctl::kRow1Slider, 64}},
         Want<I>({{I::Auto, 0}, {I::Nvvdd, 192}, {I::Fbvdd, 220}, {I::Msvdd, 175}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}, {I::NvLoadline, 1}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}}),
         Fixed(192)},
        {"Auto on: FBVDD and MSVDD are written", nullptr, BoardState{}, nullptr,
         {{ctl::kRow2Slider, 0}, {ctl::kRow3Slider, 64}},
         Want<I>({{I::Auto, 1}, {I::Nvvdd, 175}, {I::Fbvdd, 192}, {I::Msvdd, 192}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}, {I::NvLoadline, 1}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}}),
         [] {
             BoardState s;
             s.fbvdd = 192;
             s.msvdd = 192;
             return s;
         }()},
        {"Auto on: MSVDD becomes fixed", nullptr, Fixed(std::nullopt), nullptr, {{ctl::kRow3Slider, 64}},
         Want<I>({{I::Auto, 1}, {I::Nvvdd, 175}, {I::Fbvdd, 220}, {I::Msvdd, 192}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}, {I::NvLoadline, 1}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}}),
         Fixed(std::nullopt, 192)},
        {"an OCP state other than 1 shows as Enable", nullptr,
         [] {
             BoardState s = Fixed(200);
             s.nvOcp = 2;
             return s;
         }(),
         nullptr, {},
         Want<I>({{I::Auto, 0}, {I::Nvvdd, 200}, {I::Fbvdd, 220}, {I::Msvdd, 175}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}, {I::NvLoadline, 1}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}}),
         Fixed(200)},
        {"loadline level 5 onto a register holding 0xFF", "Direct", Fixed(200),
         [](TestBoard& b) { static_cast<DirectBoard&>(b).nv->Poke(0x1E, {0xFF}); }, {{ctl::kList2Left, 5}},
         Want<I>({{I::Auto, 0}, {I::Nvvdd, 200}, {I::Fbvdd, 220}, {I::Msvdd, 175}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}, {I::NvLoadline, 5}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}}),
         [] {
             BoardState s = Fixed(200);
             s.nvLoadline = 5;
             return s;
         }()},
        {"lists without a selection ask for nothing", nullptr, Fixed(200), nullptr,
         {{ctl::kList3Left, kTyped}, {ctl::kList3Right, kTyped}, {ctl::kList2Left, kTyped}, {ctl::kList2Right, kTyped}},
         Want<I>({{I::Auto, 0}, {I::Nvvdd, 200}, {I::Fbvdd, 220}, {I::Msvdd, 175}, {I::NvFrequency, 4},
                  {I::MsFrequency, 4}}),
         Fixed(200)},
    };
    // The board is added once. For each case, Rebuild puts a fresh board and a fresh controller on
    // the same simulated GPU, so no state carries over between cases.
    AddBoard(GetParam());
    for (const Case& c : cases) {
        // A case tied to one board kind is skipped on the other.
        if (c.only && std::string(c.only) != GetParam().name) continue;
        SCOPED_TRACE(c.what);
        Rebuild(GetParam());
        // ExpectRun checks the wanted settings before Apply, then the board's state. Finally, a
        // second activation must leave the panel as it was.
        ExpectRun(c.board, c.choices, [](WindowedBoard& controller) { controller.Apply(); }, c.after, c.wanted, [&] {
            if (c.poke) c.poke(Board());
        });
    }
}

// Auto is the board's own flag: a fixed NVVDD that Sync hands on from another board's panel does
// not reach a board whose Auto is on.
TEST_P(Rtx3080TiOperationsTest, AutoOnKeepsNvvddWithTheBoardWhateverTheSettingsHandedOn) {
    AddBoard(GetParam());
    Board().Set(BoardState{});
    WindowedBoard& controller = Controller();
    controller.Activate();
    // The default board state has Auto on, which this test relies on.
    ASSERT_TRUE(controller.IsAuto());
    using I = PanelItem;
    const rtx3080ti::BoardSettings handedOn =
        Want<I>({{I::Auto, 0}, {I::Nvvdd, 192}, {I::Fbvdd, 220}, {I::Msvdd, 175}, {I::NvFrequency, 4},
                 {I::MsFrequency, 4}, {I::NvLoadline, 1}, {I::MsLoadline, 1}, {I::NvOcp, 1}, {I::MsOcp, 1}});

    // The handed-on settings carry Auto 0 and a fixed NVVDD of 192. After Apply the board is still
    // exactly BoardState{} and Auto stays on.
    controller.Apply(WantedSettings(handedOn));

    EXPECT_EQ(Board().Get(), BoardState{});
    EXPECT_TRUE(controller.IsAuto());
}

// A setting the board did not report when it was picked is not asked of it: whatever another
// board left on its slider is not written, until the user moves it.
TEST_P(Rtx3080TiOperationsTest, ASettingNotReadWhenTheBoardWasPickedIsLeftAloneUntilTheUserSetsIt) {
    AddBoard(GetParam());
    Board().Set(Fixed(200));
    WindowedBoard& controller = Controller();
    Gpus();
    panel.SetPos(ctl::kRow2Slider, 40);  // FBVDD 1.45 V, left by another board
    // The read of FBVDD, the third item: the MCU's status block, or the regulator's control word
    // after NVVDD's two reads.
    machine.FailTransferAt(std::string(GetParam().name) == "Mcu" ? 3 : 4);
    controller.Activate();
    machine.ClearTransferFaults();
    ASSERT_EQ(panel.GetPos(ctl::kRow2Slider), 40) << "the slider keeps what it showed";

    // FBVDD was never read, so Apply leaves it alone even though the slider shows 40.
    controller.Apply();
    EXPECT_EQ(Board().Get(), Fixed(200)) << "FBVDD stays at 1.375 V";

    // Moving the slider to the position it already shows still counts as the user setting FBVDD,
    // so the next Apply writes it; position 40 becomes fbvdd 232.
    ASSERT_TRUE(panel.UserMoveSlider(ctl::kRow2Slider, 40));
    controller.Apply();
    BoardState moved = Fixed(200);
    moved.fbvdd = 232;
    EXPECT_EQ(Board().Get(), moved);
}

TEST_P(Rtx3080TiOperationsTest, LoadDefaultsShowsTheBoardAtItsDefaults) {
    struct Case {
        const char* what;
        BoardState board;
    };
    // Every start, including OCP reported as 2 and each board kind's away-from-defaults state,
    // must end at BoardState{} after LoadDefaults.
    const Case cases[] = {
        {"at the defaults", BoardState{}},
        {"fixed rails", Fixed(200, 180)},
        {"everything away from the defaults, rails fixed", mcu_traffic::kAwayFromDefaults},
        {"everything away from the defaults but the rails", regulator_traffic::kAwayFromDefaults},
        {"NV OCP reported as 2", [] { BoardState s; s.nvOcp = 2; return s; }()},
        {"MS OCP reported as 2", [] { BoardState s; s.msOcp = 2; return s; }()},
    };
    AddBoard(GetParam());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No panel choices are made and no wanted settings are passed, so ExpectRun checks only
        // the board afterwards and the panel's agreement with it.
        ExpectRun(c.board, {}, [](WindowedBoard& controller) { controller.LoadDefaults(); }, BoardState{});
    }
}

TEST_P(Rtx3080TiOperationsTest, CheckingAutoDisablesTheSliderAndShowsTheMeasurement) {
    struct Case {
        const char* what;
        BoardState board;
    };
    const Case cases[] = {
        {"fixed rail", Fixed(200)},
        {"rail already automatic", BoardState{}},
    };
    AddBoard(GetParam());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board().Set(c.board);
        WindowedBoard& controller = Controller();
        controller.Activate();
        // Unchecking first means the checked transition under test starts from off, even for a
        // rail that is already automatic.
        controller.SetAuto(false);  // the box was unchecked first
        ClearLog();
        // The non-empty log shows that checking Auto talks to the board even when the rail was
        // already automatic. The disabled slider and the 1.09375 V text are what the panel must
        // show afterwards.
        controller.SetAuto(true);
        EXPECT_FALSE(machine.Log().Entries().empty());
        EXPECT_TRUE(controller.IsAuto());
        EXPECT_FALSE(panel.IsEnabled(ctl::kRow1Slider));
        EXPECT_EQ(panel.Text(ctl::kRow1Value), L"1.09375 V");
        EXPECT_FALSE(Board().Get().nvvdd.has_value());
    }
}

// A failure at every transfer of each operation: the board's traffic is the board tests'; here,
// the panel afterwards.
TEST_P(Rtx3080TiOperationsTest, AFailureAnywhereLeavesUnreadItemsAsTheyWereShown) {
    struct Case {
        const char* what;
        const char* board;
        Sweep sweep;
    };
    const auto apply = [](WindowedBoard& controller) { controller.Apply(); };
    const auto defaults = [](WindowedBoard& controller) { controller.LoadDefaults(); };
    const auto autoOn = [](WindowedBoard& controller) { controller.SetAuto(true); };
    const auto autoOff = [](WindowedBoard& controller) { controller.SetAuto(false); };
    // The Auto cases compare only NVVDD with what the board reports, and they expect the NVVDD
    // slider disabled. The Direct Auto case starts from the automatic default, so its prepare step
    // unchecks Auto first and SetAuto(true) then has something to do; the Mcu Auto case starts
    // from a fixed 200 instead.
    const Case cases[] = {
        {"Apply", "Mcu", {kAllChangedBoard, kAllChangedChoices, nullptr, apply, mcu_traffic::kAllChangedApply, {}, {}}},
        {"Default", "Mcu",
         {mcu_traffic::kAwayFromDefaults, {}, nullptr, defaults, mcu_traffic::kAllDefaultsWritten, {}, {}}},
        {"Auto", "Mcu",
         {Fixed(200), {}, nullptr, autoOn, mcu_traffic::kAutoThenRead, {PanelItem::Nvvdd},
          {{Key(ctl::kRow1Slider, "enabled"), "0"}}}},
        {"Apply", "Direct",
         {kAllChangedBoard, kAllChangedChoices, nullptr, apply, regulator_traffic::kAllChangedApply, {}, {}}},
        {"Default", "Direct",
         {regulator_traffic::kAwayFromDefaults, {}, nullptr, defaults, regulator_traffic::kAllDefaultsWritten, {}, {}}},
        {"Auto", "Direct",
         {BoardState{}, {}, autoOff, autoOn, regulator_traffic::kAutoThenRead, {PanelItem::Nvvdd},
          {{Key(ctl::kRow1Slider, "enabled"), "0"}}}},
    };
    AddBoard(GetParam());
    for (const Case& c : cases) {
        // The cases for the other board kind are skipped, because each script is that kind's board
        // traffic.
        if (std::string(c.board) != GetParam().name) continue;
        SCOPED_TRACE(c.what);
        // RunSweep rebuilds the board, the panel and the controller for each fault position,
        // including a round with no fault.
        RunSweep(GetParam(), c.sweep);
    }
}

}  // namespace
}  // namespace rtx3080ti_test
