// Apply, Default and Auto from the panel: what the panel asks the board for, what the Auto box
// does, and what the panel shows afterwards. What reaches the board, in which order, is the board
// tests'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Rtx2080TiFixture.h"

namespace rtx2080ti_test {
namespace {

using Rtx2080TiOperationsTest = Rtx2080TiTest;

// Activated() leaves a power-on board with the panel exactly as read, so Apply finds every wanted
// setting equal to the board's and has nothing to write. The read-back in ExpectPanelAsRead logs
// reads of its own, which is why only Writes() is checked afterwards.
TEST_F(Rtx2080TiOperationsTest, ApplyWithNothingChangedWritesNothing) {
    auto controller = Activated();

    controller->Apply();

    ExpectPanelAsRead();
    EXPECT_TRUE(machine.Log().Writes().empty());
}

TEST_F(Rtx2080TiOperationsTest, ApplyOfEveryChangedSettingShowsTheBoardAfterwards) {
    const PanelScenario s = ApplyEverythingChangedOnThePanel();
    // The board is added and set before Activated, so the activation reads the changed state into
    // the panel rather than power-on values.
    AddBoard();
    SetBoard(s.board);
    auto controller = Activated();
    // The user's moves must come after activation, whose refresh would overwrite them; the wanted
    // settings must then match the board tests' table for the same scenario.
    s.user(panel);
    ExpectWanted(*controller, ApplyEverythingChanged().wanted);

    controller->Apply();

    ExpectPanelAsRead();
    // Slider positions are 6.25 mV steps: NVVDD position 112 is 0.8 V + 112 × 6.25 mV = 1.5 V, and
    // FBVDD position 40 is 1.2 V + 40 × 6.25 mV = 1.45 V.
    const std::vector<std::pair<Row, std::wstring>> shown = {
        {Row::Auto, L"unchecked, slider enabled"},
        {Row::Nvvdd, L"1.50000 V @112"},
        {Row::Fbvdd, L"1.45000 V @40"},
        {Row::Pexvdd, L"0.970 V @1"},
        {Row::Frequency, L"700 kHz @4"},
        {Row::Rail1v8, L"2.07 V @3"},
        {Row::Ln2, L"#1"},
        {Row::Loadline, L"#5"},
        {Row::Ocp, L"#0"},
    };
    for (const auto& [row, text] : shown) EXPECT_EQ(RowState(panel, row), text);
}

TEST_F(Rtx2080TiOperationsTest, LoadDefaultsShowsEverySettingBack) {
    const PanelScenario s = DefaultsFromEverythingChangedOnThePanel();
    AddBoard();
    SetBoard(s.board);
    auto controller = Activated();
    // The scenario's board starts out of automatic mode, so LoadDefaults must hand NVVDD back to
    // the GPU; afterwards the row shows the 1000 mV the power-on GPU asks for.
    ASSERT_FALSE(controller->IsAuto());

    controller->LoadDefaults();

    ExpectPanelAsRead();
    const std::vector<std::pair<Row, std::wstring>> shown = {
        {Row::Auto, L"checked, slider disabled"},
        {Row::Nvvdd, L"1.00000 V @32"},  // what the GPU asks for
        {Row::Fbvdd, L"1.37500 V @28"},
        {Row::Pexvdd, L"1.078 V @4"},
        {Row::Frequency, L"400 kHz @1"},
        {Row::Rail1v8, L"1.80 V @1"},
        {Row::Ln2, L"#0"},
        {Row::Loadline, L"#0"},
        {Row::Ocp, L"#1"},
    };
    for (const auto& [row, text] : shown) EXPECT_EQ(RowState(panel, row), text);
    EXPECT_TRUE(controller->IsAuto());
}

TEST_F(Rtx2080TiOperationsTest, LoadDefaultsOnADefaultBoardShowsIt) {
    auto controller = Activated();

    controller->LoadDefaults();

    // Even with every setting already at its default, LoadDefaults still writes.
    EXPECT_FALSE(machine.Log().Writes().empty()) << "NVVDD handed back";
    ExpectPanelAsRead();
}

// An offset slider's position is the offset Apply asks for; the board's writes are the board tests'.
struct OffsetCase {
    // Offset register: 0x02 is PEXVDD and 0x01 is +1.8V, as the test picks the slider and row from
    // it.
    std::uint8_t reg;
    // The byte the board holds before activation, sign-magnitude: bit 7 is the sign, so 0x83 is -3
    // and 0x80 is minus zero.
    std::uint8_t board;
    // Where the user moves the slider: PEXVDD position p asks for offset p - 4 (0..19 is -4..+15),
    // +1.8V position p for p - 1 (0..4 is -1..+3).
    int slider;
    std::int32_t offset;
    // What the row shows after Apply's closing refresh.
    const wchar_t* shown;
};

TEST_F(Rtx2080TiOperationsTest, ApplyOfAnOffsetShowsItAfterwards) {
    const OffsetCase cases[] = {
        {0x02, 0x02, 1, -3, L"0.970 V @1"},   // +2 to -3
        {0x02, 0x83, 6, 2, L"1.149 V @6"},    // -3 to +2
        {0x02, 0x02, 9, 5, L"1.255 V @9"},    // +2 to +5
        {0x02, 0x00, 3, -1, L"1.039 V @3"},   // 0 to -1
        {0x02, 0x80, 5, 1, L"1.113 V @5"},    // -0 to +1
        {0x02, 0x80, 2, -2, L"1.008 V @2"},   // -0 to -2
        {0x02, 0x80, 4, 0, L"1.078 V @4"},    // -0 is 0
        {0x02, 0x84, 0, -4, L"0.938 V @0"},   // -4 unchanged
        {0x02, 0x10, 19, 15, L"1.449 V @19"}, // +16, beyond the slider, comes back to +15
        {0x01, 0x81, 4, 3, L"2.20 V @4"},     // -1 to +3
        {0x01, 0x03, 0, -1, L"1.67 V @0"},    // +3 to -1
        {0x01, 0x02, 3, 2, L"2.07 V @3"},     // +2 unchanged
    };
    AddBoard();
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE("register " + std::to_string(c.reg) + " from " + std::to_string(c.board) + " to slider " +
                     std::to_string(c.slider));
        // Each case starts from a fresh board and panel, so one case's write cannot become the
        // next case's starting byte.
        ResetBoard();
        SetBoard({{{OFS, c.reg, {c.board}}}});
        auto controller = Activated();
        const int slider = c.reg == 0x02 ? ctl::kRow3Slider : ctl::kRow5Slider;
        panel.UserMoveSlider(slider, c.slider);
        const Row row = c.reg == 0x02 ? Row::Pexvdd : Row::Rail1v8;
        // read being true means the panel holds a choice for the setting and Apply considers it;
        // value is the signed offset, not the register byte.
        ASSERT_TRUE(WantedOf(*controller)[row].read);
        EXPECT_EQ(WantedOf(*controller)[row].value, c.offset);

        controller->Apply();

        EXPECT_EQ(RowState(panel, c.reg == 0x02 ? Row::Pexvdd : Row::Rail1v8), c.shown);
    }
}

TEST_F(Rtx2080TiOperationsTest, ApplyOfEachLoadlineLevelShowsIt) {
    auto controller = Activated();
    // Level 0 comes last: the power-on board already shows #0, so this order makes every Apply a
    // real change from the previous level and ends back at 0.
    for (int level : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}) {
        SCOPED_TRACE("level " + std::to_string(level));
        machine.Log().Clear();
        ASSERT_TRUE(panel.UserSelectItem(ctl::kList2Left, level));
        EXPECT_EQ(WantedOf(*controller)[Row::Loadline].value, level);

        controller->Apply();

        // Each level change is expected to take four writes; the log cleared per level keeps the
        // count to one Apply.
        EXPECT_EQ(machine.Log().Writes().size(), 4u) << machine.Log().Dump();
        EXPECT_EQ(RowState(panel, Row::Loadline), L"#" + std::to_wstring(level));
    }
}

TEST_F(Rtx2080TiOperationsTest, ApplyOfTheSwitchingFrequencyShowsIt) {
    AddBoard();
    SetBoard({{{NV, 0xBD, {0x2D, 0x00}}}});  // 45: step 4, the slider's position 1
    auto controller = Activated();

    // 0x2D is 45 in 10 kHz units, 450 kHz, shown as 400 kHz; the wanted value is position + 3 in
    // 100 kHz units (1 gives 4, 7 gives 10), and with 4 Apply writes nothing.
    EXPECT_EQ(WantedOf(*controller)[Row::Frequency].value, 4);
    controller->Apply();
    EXPECT_TRUE(machine.Log().Writes().empty());

    machine.Log().Clear();
    panel.UserMoveSlider(ctl::kRow4Slider, 7);
    EXPECT_EQ(WantedOf(*controller)[Row::Frequency].value, 10);
    controller->Apply();

    EXPECT_FALSE(machine.Log().Writes().empty());
    EXPECT_EQ(RowState(panel, Row::Frequency), L"1000 kHz @7");
}

// Register 0x21 holds 0xE2 = 226 and a fixed FBVDD keeps the code minus 4, so the code is 230;
// position 28 asks for code 220, 220 × 6.25 mV = 1.375 V.
TEST_F(Rtx2080TiOperationsTest, ApplyOfFbvddShowsIt) {
    AddBoard();
    SetBoard({{{FB, 0xE1, {0x98, 0x42}}, {FB, 0x21, {0xE2, 0x00}}}});  // fixed, code 230
    auto controller = Activated();
    panel.UserMoveSlider(ctl::kRow2Slider, 28);  // 220
    EXPECT_EQ(WantedOf(*controller)[Row::Fbvdd].value, 220);

    controller->Apply();

    ExpectPanelAsRead();
    EXPECT_EQ(RowState(panel, Row::Fbvdd), L"1.37500 V @28");
}

TEST_F(Rtx2080TiOperationsTest, CheckingAutoWhenAlreadyAutoDoesNothing) {
    auto controller = Activated();
    // A power-on board is automatic; checking the box again must cause no traffic at all, not even
    // a refresh, so Entries() rather than Writes() is checked.
    ASSERT_TRUE(controller->IsAuto());
    const std::wstring before = PanelDump(panel);

    controller->SetAuto(true);

    EXPECT_TRUE(machine.Log().Entries().empty());
    EXPECT_EQ(PanelDump(panel), before);
}

TEST_F(Rtx2080TiOperationsTest, CheckingAutoHandsNvvddBackAndShowsIt) {
    AddBoard();
    // NVVDD fixed at register value 240, 240 × 6.25 mV = 1.5 V; after the hand-back the refresh
    // shows the GPU's power-on request of 1000 mV at position 32.
    SetBoard({{{NV, 0xE1, {0x98, 0xE2}}, {NV, 0x21, {0xF0, 0x00}}}});
    auto controller = Activated();
    ASSERT_FALSE(controller->IsAuto());

    controller->SetAuto(panel.UserClickCheck(ctl::kAuto));

    EXPECT_FALSE(machine.Log().Writes().empty());
    EXPECT_TRUE(controller->IsAuto());
    EXPECT_EQ(RowState(panel, Row::Auto), L"checked, slider disabled");
    EXPECT_EQ(RowState(panel, Row::Nvvdd), L"1.00000 V @32");
}

TEST_F(Rtx2080TiOperationsTest, UncheckingAutoWritesNothingUntilTheSliderMoves) {
    auto controller = Activated();

    // Unchecking only enables the slider; nothing reaches the board until Apply sees a wanted
    // voltage differing from the board's.
    controller->SetAuto(panel.UserClickCheck(ctl::kAuto));
    EXPECT_TRUE(machine.Log().Entries().empty());
    EXPECT_FALSE(controller->IsAuto());
    EXPECT_TRUE(panel.IsEnabled(ctl::kRow1Slider));

    // The slider still shows what the regulator reports: nothing to write, and the refresh finds
    // the regulator still under the GPU's control.
    EXPECT_EQ(WantedOf(*controller)[Row::Auto].value, 0);
    // The NVVDD code is the position plus 128: position 32 is code 160, 160 × 6.25 mV = 1000 mV,
    // what the board reports, so Apply has nothing to write.
    EXPECT_EQ(WantedOf(*controller)[Row::Nvvdd].value, 160);
    controller->Apply();
    ExpectPanelAsRead();
    EXPECT_TRUE(machine.Log().Writes().empty());
    // The refresh finds the regulator still automatic and checks the box again over the user's
    // uncheck.
    EXPECT_EQ(RowState(panel, Row::Auto), L"checked, slider disabled");

    // Unchecked again and the slider moved: the fixed-voltage sequence.
    controller->SetAuto(panel.UserClickCheck(ctl::kAuto));
    ASSERT_TRUE(panel.UserMoveSlider(ctl::kRow1Slider, 64));
    // Position 64 is code 192, 1.2 V, unlike the board's 1000 mV, so this Apply must write.
    EXPECT_EQ(WantedOf(*controller)[Row::Nvvdd].value, 192);
    // Drops the earlier read-back's reads so the log below holds this Apply's traffic alone.
    machine.Log().Clear();
    controller->Apply();
    EXPECT_FALSE(machine.Log().Writes().empty());
    EXPECT_EQ(RowState(panel, Row::Auto), L"unchecked, slider enabled");
    EXPECT_EQ(RowState(panel, Row::Nvvdd), L"1.20000 V @64");
}

TEST_F(Rtx2080TiOperationsTest, ApplyLeavesAnAutomaticNvvddAlone) {
    auto controller = Activated();
    // SetPos moves the slider without a user event; with Auto wanted as 1, Apply ignores the NVVDD
    // slider however far it is from the board's voltage.
    panel.SetPos(ctl::kRow1Slider, 120);  // disabled for the user, but whatever it shows
    EXPECT_EQ(WantedOf(*controller)[Row::Auto].value, 1);

    controller->Apply();

    ExpectPanelAsRead();
    EXPECT_TRUE(machine.Log().Writes().empty());
}

// A list whose field the user typed into has no selection: its setting is neither read nor
// written, and the refresh selects the board's value again.
TEST_F(Rtx2080TiOperationsTest, ApplyLeavesSettingsOfListsWithoutSelectionAlone) {
    // lists are the list controls typed into; unasked are their rows, which must drop out of the
    // wanted settings.
    struct TypedCase {
        std::vector<int> lists;
        std::vector<Row> unasked;
    };
    const TypedCase cases[] = {
        {{ctl::kList3Left}, {Row::Ocp}},
        {{ctl::kList1Left}, {Row::Ln2}},
        {{ctl::kList2Left}, {Row::Loadline}},
        {{ctl::kList1Left, ctl::kList2Left, ctl::kList3Left}, {Row::Ln2, Row::Loadline, Row::Ocp}},
    };
    AddBoard();
    for (const TypedCase& c : cases) {
        ResetBoard();
        // Loadline 0x17 is level 5, not the power-on #0, so the refresh showing #5 proves the list
        // was reselected from the board rather than left at a default.
        SetBoard({{{NV, 0x1E, {0x17}}}});
        auto controller = Activated();
        // Typing an item's exact text still leaves the list without a selection, so the setting
        // stays unread.
        for (int list : c.lists) panel.UserTypeText(list, L"Level 3");
        for (Row row : c.unasked) EXPECT_FALSE(WantedOf(*controller)[row].read);

        controller->Apply();

        ExpectPanelAsRead();
        EXPECT_TRUE(machine.Log().Writes().empty());
        EXPECT_EQ(RowState(panel, Row::Ocp), L"#1");
        EXPECT_EQ(RowState(panel, Row::Ln2), L"#0");
        EXPECT_EQ(RowState(panel, Row::Loadline), L"#5");
    }
}

}  // namespace
}  // namespace rtx2080ti_test
