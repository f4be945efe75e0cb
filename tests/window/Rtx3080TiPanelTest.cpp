// What both RTX 3080 Ti controllers show alike: the panel they configure, how board values
// appear, the slider texts, the Auto box, and lists without a selection; and how one board's
// registers show.
#include "Rtx3080TiFixture.h"
#include "boards/Rtx2080TiProtocol.h"
#include "sim/Boards.h"

namespace rtx3080ti_test {
namespace {

// Parameterized on the board kind, so every TEST_P in this suite runs once against each RTX 3080
// Ti controller.
class Rtx3080TiPanelTest : public Rtx3080TiTest, public ::testing::WithParamInterface<BoardKind> {};

// Creates one instance of each TEST_P per entry of BothBoards(), and KindName names each instance
// after its board kind.
INSTANTIATE_TEST_SUITE_P(BothControllers, Rtx3080TiPanelTest, ::testing::ValuesIn(BothBoards()), KindName);

// The panel as either RTX 3080 Ti controller configures it, whatever ran before.
void ExpectConfiguredForTheBoard(const HeadlessPanel& panel) {
    // A null text marks a control that must be hidden; any other text marks a control that must be
    // visible and show exactly that text.
    struct LabelCase {
        int id;
        const wchar_t* text;  // null: hidden, text not looked at
    };
    // Only list row 1's two labels are hidden. The other rows carry this board's rail names, so
    // leftover text from another board type fails here.
    const LabelCase labels[] = {
        {ctl::kRow1Label, L"NVVDD"},          {ctl::kRow2Label, L"FBVDD"},
        {ctl::kRow3Label, L"MSVDD"},          {ctl::kRow4Label, L"NV Freq."},
        {ctl::kRow5Label, L"MS Freq."},       {ctl::kList1LeftLabel, nullptr},
        {ctl::kList2LeftLabel, L"NVVDD Loadline"}, {ctl::kList3LeftLabel, L"NVVDD OCP"},
        {ctl::kList1RightLabel, nullptr},     {ctl::kList2RightLabel, L"MSVDD Loadline"},
        {ctl::kList3RightLabel, L"MSVDD OCP"},
    };
    for (const LabelCase& c : labels) {
        SCOPED_TRACE(c.id);
        // Visibility must match the case in both directions, so a label left visible by an earlier
        // board is caught even though its text is never compared.
        EXPECT_EQ(panel.IsVisible(c.id), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(panel.Text(c.id), c.text);
        }
    }

    struct SliderCase {
        int slider, field, max;
    };
    // Maxima worked from the other tests: the NVVDD and MSVDD sliders cover codes 128 to 256 (0.8
    // V to 1.6 V), the FBVDD slider covers codes 192 to 248, and the frequency sliders run 0 to 7
    // (300 to 1000 kHz).
    const SliderCase sliders[] = {{ctl::kRow1Slider, ctl::kRow1Value, 128}, {ctl::kRow2Slider, ctl::kRow2Value, 56},
                                  {ctl::kRow3Slider, ctl::kRow3Value, 128}, {ctl::kRow4Slider, ctl::kRow4Value, 7},
                                  {ctl::kRow5Slider, ctl::kRow5Value, 7}};
    for (const SliderCase& c : sliders) {
        SCOPED_TRACE(c.slider);
        EXPECT_EQ(panel.Get(c.slider).min, 0);
        EXPECT_EQ(panel.Get(c.slider).max, c.max);
        EXPECT_TRUE(panel.IsVisible(c.slider));
        EXPECT_TRUE(panel.IsVisible(c.field));
    }

    std::vector<std::wstring> levels;
    // Sixteen loadline items, "Level 0" to "Level 15", in order, so an item's index equals its
    // level; the tests below read selection indexes as levels.
    for (int i = 0; i <= 15; ++i) levels.push_back(L"Level " + std::to_wstring(i));
    const std::vector<std::wstring> ocp = {L"Disable", L"Enable"};
    // The whole item vector is compared, so an extra item, a missing item or a wrong order fails.
    for (int list : {ctl::kList2Left, ctl::kList2Right}) EXPECT_EQ(panel.Items(list), levels) << list;
    for (int list : {ctl::kList3Left, ctl::kList3Right}) EXPECT_EQ(panel.Items(list), ocp) << list;
    for (int list : {ctl::kList2Left, ctl::kList2Right, ctl::kList3Left, ctl::kList3Right})
        EXPECT_TRUE(panel.IsVisible(list)) << list;
    // List row 1 must be hidden along with its labels, which were checked above.
    EXPECT_FALSE(panel.IsVisible(ctl::kList1Left));
    EXPECT_FALSE(panel.IsVisible(ctl::kList1Right));
    EXPECT_TRUE(panel.IsVisible(ctl::kAuto));
    // The Sync box belongs to the user.
    EXPECT_TRUE(panel.IsVisible(ctl::kSync));
    EXPECT_FALSE(panel.IsChecked(ctl::kSync));
}

TEST_P(Rtx3080TiPanelTest, ActivateConfiguresThePanelForTheBoard) {
    // One board of the parameter's kind, activated on a fresh panel.
    AddBoard(GetParam());
    Controller().Activate();
    ExpectConfiguredForTheBoard(panel);
}

// The template hides list row 1 at start; only an RTX 2080 Ti activated before shows the LN2 row,
// and the RTX 3080 Ti must take it away again.
TEST_P(Rtx3080TiPanelTest, ActivateAfterAnRtx2080TiLeavesOnlyThisBoardsPanel) {
    AddBoard(GetParam());
    // A second GPU carrying an RTX 2080 Ti board, so that another controller can reconfigure the
    // shared panel first.
    sim::SimGpu& gpu2080 = machine.AddGpu(0x8000, "NVIDIA GeForce RTX 2080 Ti");
    gpu2080.subsystemId = 0x25891462;
    sim::AttachBoard(gpu2080, sim::BoardKind::Rtx2080Ti);
    Controller();  // the GPU list, before the RTX 2080 Ti controller needs it

    // The index 1 refers to the second GPU just added.
    const std::unique_ptr<WindowedBoard> rtx2080ti = MakeController<Rtx2080TiFamily>(sim::BoardKind::Rtx2080Ti, 1);
    rtx2080ti->Activate();
    // These preconditions prove that the RTX 2080 Ti really changed the panel: it shows the LN2
    // row, renames row 5 and leaves 12 loadline items. Without them, the final check could pass
    // without the RTX 3080 Ti undoing anything.
    ASSERT_TRUE(panel.IsVisible(ctl::kList1LeftLabel));
    ASSERT_EQ(panel.Text(ctl::kList1LeftLabel), L"LN2 VRM mode");
    ASSERT_TRUE(panel.IsVisible(ctl::kList1Left));
    ASSERT_EQ(panel.Text(ctl::kRow5Label), L"+1.8V");
    ASSERT_EQ(panel.Items(ctl::kList2Left).size(), 12u);

    // The same checks as a fresh activation, so every trace of the other board must be gone.
    Controller().Activate();
    ExpectConfiguredForTheBoard(panel);
}

// The board at power-on: both rails automatic at code 175, the defaults elsewhere.
const Snapshot kPowerOnPanel = {
    {"1017.checked", "1"}, {"1021.checked", "0"},
    {"1000.pos", "47"},    {"1000.enabled", "0"}, {"1001.text", "1.09375 V"},
    {"1002.pos", "28"},    {"1002.enabled", "1"}, {"1003.text", "1.37500 V"},
    {"1004.pos", "47"},    {"1004.enabled", "1"}, {"1005.text", "1.09375 V"},
    {"1010.pos", "1"},     {"1010.enabled", "1"}, {"1019.text", "400 kHz"},
    {"1006.pos", "1"},     {"1006.enabled", "1"}, {"1007.text", "400 kHz"},
    {"1049.sel", "1"},     {"1049.text", "Level 1"},
    {"1054.sel", "1"},     {"1054.text", "Level 1"},
    {"1050.sel", "1"},     {"1050.text", "Enable"},
    {"1055.sel", "1"},     {"1055.text", "Enable"},
};

TEST_P(Rtx3080TiPanelTest, ActivateShowsWhatTheBoardReports) {
    // The shown snapshot holds only the keys that differ from kPowerOnPanel; those keys are
    // overlaid on a copy of it before comparing.
    struct Case {
        const char* what;
        BoardState board;
        Snapshot shown;  // the keys that differ from the power-on panel
    };
    // Voltages use 6.25 mV per code and frequencies use 100 kHz per step. For NVVDD, code 192 is
    // 1.2 V at slider position 192 − 128 = 64; code 300 puts the slider at its end (128) but the
    // text still shows 1.875 V; code 100 puts it at 0 and shows 0.625 V. For frequencies, 12 shows
    // 1200 kHz with the slider clamped at 7.
    const Case cases[] = {
        {"power-on", BoardState{}, {}},
        {"NVVDD fixed at 1.2 V",
         [] { BoardState s; s.nvvdd = 192; return s; }(),
         {{"1017.checked", "0"}, {"1000.enabled", "1"}, {"1000.pos", "64"}, {"1001.text", "1.20000 V"}}},
        {"NVVDD above the slider",
         [] { BoardState s; s.nvvdd = 300; return s; }(),
         {{"1017.checked", "0"}, {"1000.enabled", "1"}, {"1000.pos", "128"}, {"1001.text", "1.87500 V"}}},
        {"NVVDD below the slider",
         [] { BoardState s; s.nvvdd = 100; return s; }(),
         {{"1017.checked", "0"}, {"1000.enabled", "1"}, {"1000.pos", "0"}, {"1001.text", "0.62500 V"}}},
        {"MSVDD fixed, FBVDD at both ends",
         [] { BoardState s; s.msvdd = 256; s.fbvdd = 248; return s; }(),
         {{"1004.pos", "128"}, {"1005.text", "1.60000 V"}, {"1002.pos", "56"}, {"1003.text", "1.55000 V"}}},
        {"FBVDD below its slider",
         [] { BoardState s; s.fbvdd = 100; return s; }(),
         {{"1002.pos", "0"}, {"1003.text", "0.62500 V"}}},
        {"frequencies at the ends",
         [] { BoardState s; s.nvFrequency = 10; s.msFrequency = 3; return s; }(),
         {{"1010.pos", "7"}, {"1019.text", "1000 kHz"}, {"1006.pos", "0"}, {"1007.text", "300 kHz"}}},
        {"frequency beyond the slider",
         [] { BoardState s; s.nvFrequency = 12; s.msFrequency = 1; return s; }(),
         {{"1010.pos", "7"}, {"1019.text", "1200 kHz"}, {"1006.pos", "0"}, {"1007.text", "100 kHz"}}},
        {"loadlines and OCP",
         [] { BoardState s; s.nvLoadline = 15; s.msLoadline = 0; s.nvOcp = 0; s.msOcp = 0; return s; }(),
         {{"1049.sel", "15"}, {"1049.text", "Level 15"}, {"1054.sel", "0"}, {"1054.text", "Level 0"},
          {"1050.sel", "0"}, {"1050.text", "Disable"}, {"1055.sel", "0"}, {"1055.text", "Disable"}}},
    };
    AddBoard(GetParam());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One board is reused across the cases, so each case's state replaces the previous one
        // before Activate reads it.
        Board().Set(c.board);
        Controller().Activate();
        Snapshot wanted = kPowerOnPanel;
        // Overlay: every key not in c.shown keeps its power-on value.
        for (const auto& [key, value] : c.shown) wanted[key] = value;
        EXPECT_EQ(Snap(panel), wanted);
        // The controller's own Auto flag must agree with the Auto box (1017) that the snapshot
        // holds.
        EXPECT_EQ(Controller().IsAuto(), wanted["1017.checked"] == "1");
    }
}

TEST_P(Rtx3080TiPanelTest, ActivatingAgainRefillsTheListsInsteadOfAppending) {
    AddBoard(GetParam());
    // Another board type's items in the lists first.
    panel.InsertItem(ctl::kList2Left, 0, L"foreign");
    panel.InsertItem(ctl::kList3Right, 0, L"foreign");
    Controller().Activate();
    Controller().Activate();
    // 16 loadline levels and 2 OCP choices, each exactly once after two activations.
    EXPECT_EQ(panel.Items(ctl::kList2Left).size(), 16u);
    EXPECT_EQ(panel.Items(ctl::kList2Right).size(), 16u);
    EXPECT_EQ(panel.Items(ctl::kList3Left).size(), 2u);
    EXPECT_EQ(panel.Items(ctl::kList3Right).size(), 2u);
    // The full snapshot also proves that the selections and values are the same as after a single
    // activation.
    EXPECT_EQ(Snap(panel), kPowerOnPanel);
}

// A window panel that notes every operation on a control it does not have.
class StrictPanel final : public ControlPanel {
public:
    // Forwards every call to inner_, which the caller must keep alive for as long as this panel is
    // used.
    explicit StrictPanel(HeadlessPanel& inner) : inner_(inner) {}
    // Ids of controls that a mutating call touched although inner_ lacks them; the list stays
    // empty when every write is skipped for missing controls.
    std::vector<int> strays;

    // Queries and reads are not noted, so a controller may ask HasControl or read values freely;
    // only writes count as strays.
    bool HasControl(int id) const override { return inner_.HasControl(id); }
    void SetText(int id, const std::wstring& text) override { Note(id); inner_.SetText(id, text); }
    void Show(int id, bool visible) override { Note(id); inner_.Show(id, visible); }
    void Enable(int id, bool enabled) override { Note(id); inner_.Enable(id, enabled); }
    void SetRange(int id, int min, int max) override { Note(id); inner_.SetRange(id, min, max); }
    void SetPos(int id, int pos) override { Note(id); inner_.SetPos(id, pos); }
    int GetPos(int id) const override { return inner_.GetPos(id); }
    void ClearList(int id) override { Note(id); inner_.ClearList(id); }
    void InsertItem(int id, int index, const std::wstring& text) override { Note(id); inner_.InsertItem(id, index, text); }
    void SetSelection(int id, int index) override { Note(id); inner_.SetSelection(id, index); }
    int GetSelection(int id) const override { return inner_.GetSelection(id); }
    void SetCheck(int id, bool checked) override { Note(id); inner_.SetCheck(id, checked); }
    bool IsChecked(int id) const override { return inner_.IsChecked(id); }

private:
    // Records the id before forwarding, so the inner panel's behaviour for a missing control does
    // not matter to the check.
    void Note(int id) {
        if (!inner_.HasControl(id)) strays.push_back(id);
    }
    HeadlessPanel& inner_;
};

TEST_P(Rtx3080TiPanelTest, ActivateSkipsControlsTheWindowLacks) {
    AddBoard(GetParam());
    // Controls only the configuration touches.
    for (int id : {ctl::kRow5Label, ctl::kList1Left, ctl::kList1LeftLabel, ctl::kList2RightLabel, ctl::kList1Right})
        panel.RemoveControl(id);
    StrictPanel strict(panel);
    // From here on, the controller writes through strict, which notes every write to a removed
    // control.
    Controller().UsePanel(strict);
    Controller().Activate();
    EXPECT_EQ(strict.strays, std::vector<int>{});
    // The controls that remain must still be configured: a label, a label on the right, a
    // frequency slider's range, its value text and an OCP selection.
    EXPECT_EQ(panel.Text(ctl::kRow4Label), L"NV Freq.");
    EXPECT_EQ(panel.Text(ctl::kList3RightLabel), L"MSVDD OCP");
    EXPECT_EQ(panel.Get(ctl::kRow5Slider).max, 7);
    EXPECT_EQ(panel.Text(ctl::kRow5Value), L"400 kHz");
    EXPECT_EQ(panel.GetSelection(ctl::kList3Right), 1);
}

TEST_P(Rtx3080TiPanelTest, MovingASliderRewritesOnlyItsValueField) {
    AddBoard(GetParam());
    WindowedBoard& controller = Controller();
    controller.Activate();
    struct Case {
        int slider, position, field;
        const char* text;
    };
    // Each position maps to a code by an offset: NVVDD position 0 is code 128 (0.8 V), FBVDD
    // position 1 is code 193 (1.20625 V) and NV frequency position 7 is 1000 kHz.
    const Case cases[] = {
        {ctl::kRow1Slider, 64, ctl::kRow1Value, "1.20000 V"}, {ctl::kRow1Slider, 0, ctl::kRow1Value, "0.80000 V"},
        {ctl::kRow2Slider, 56, ctl::kRow2Value, "1.55000 V"}, {ctl::kRow2Slider, 1, ctl::kRow2Value, "1.20625 V"},
        {ctl::kRow3Slider, 128, ctl::kRow3Value, "1.60000 V"}, {ctl::kRow4Slider, 7, ctl::kRow4Value, "1000 kHz"},
        {ctl::kRow5Slider, 0, ctl::kRow5Value, "300 kHz"},
    };
    ClearLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        panel.SetPos(c.slider, c.position);
        // The expectation is taken after SetPos, so only the value field's text may change when
        // OnInput runs.
        Snapshot wanted = Snap(panel);
        wanted[Key(c.field, "text")] = c.text;
        controller.OnInput(c.slider);
        EXPECT_EQ(Snap(panel), wanted);
    }
    // Controls that are not this board's sliders change nothing.
    for (int id : {ctl::kList2Left, ctl::kApply, 1008, 0, -1}) {
        const Snapshot before = Snap(panel);
        controller.OnInput(id);
        EXPECT_EQ(Snap(panel), before) << id;
    }
    // The log was cleared before the slider moves, so moving sliders and ignored inputs must reach
    // the board with no transfer at all.
    EXPECT_TRUE(machine.Log().Entries().empty());
}

// Sync reaches the boards of one family: both RTX 3080 Ti boards are family 2.
TEST_P(Rtx3080TiPanelTest, EitherBoardIsOfFamilyTwo) {
    AddBoard(GetParam());
    // Sync groups boards by this number, so both board kinds must return 2.
    EXPECT_EQ(Controller().GetFamily(), 2);
}

TEST_P(Rtx3080TiPanelTest, AutoBoxActsOnlyOnAChange) {
    AddBoard(GetParam());
    BoardState fixed;
    fixed.nvvdd = 200;
    // A fixed NVVDD of 200 makes Activate show Auto off, so the first SetAuto(false) below is a
    // no-op.
    Board().Set(fixed);
    WindowedBoard& controller = Controller();
    controller.Activate();

    ClearLog();
    controller.SetAuto(false);  // already off
    EXPECT_TRUE(machine.Log().Entries().empty());

    controller.SetAuto(true);
    // Turning Auto on writes to the board at once: the slider is disabled and the board's NVVDD
    // becomes automatic (no value).
    EXPECT_FALSE(machine.Log().Writes().empty());
    EXPECT_FALSE(panel.IsEnabled(ctl::kRow1Slider));
    EXPECT_FALSE(Board().Get().nvvdd.has_value());
    // The text shows code 175 (175 × 6.25 mV = 1.09375 V), the automatic reading the board reports
    // after the switch.
    EXPECT_EQ(panel.Text(ctl::kRow1Value), L"1.09375 V");

    ClearLog();
    // A second SetAuto(true) with Auto already on must not touch the bus.
    controller.SetAuto(true);
    EXPECT_TRUE(machine.Log().Entries().empty());

    // Unchecking only frees the slider; the next Apply sets the voltage.
    controller.SetAuto(false);
    EXPECT_TRUE(machine.Log().Entries().empty());
    EXPECT_TRUE(panel.IsEnabled(ctl::kRow1Slider));
    EXPECT_FALSE(Board().Get().nvvdd.has_value());
    // Position 72 is code 128 + 72 = 200, that is 1.25 V. Apply writes it because Auto is off.
    ASSERT_TRUE(panel.UserMoveSlider(ctl::kRow1Slider, 72));
    controller.Apply();
    EXPECT_EQ(Board().Get().nvvdd, std::optional<std::uint16_t>(200));
    EXPECT_EQ(panel.Text(ctl::kRow1Value), L"1.25000 V");
}

// A list whose text the user typed has no selection. Apply leaves those settings alone, still
// applies the rest, and shows the board's values in the lists again.
TEST_P(Rtx3080TiPanelTest, ApplyLeavesSettingsOfListsWithoutSelectionAlone) {
    AddBoard(GetParam());
    BoardState board;
    board.nvLoadline = 3;
    board.msLoadline = 9;
    board.nvOcp = 0;
    board.msOcp = 1;
    Board().Set(board);
    WindowedBoard& controller = Controller();
    controller.Activate();
    // kTyped gives a list typed text and no selection. The frequency slider at 7 is the one real
    // change: it becomes nvFrequency 10.
    Choose({{ctl::kList2Left, kTyped}, {ctl::kList2Right, kTyped}, {ctl::kList3Left, kTyped},
            {ctl::kList3Right, kTyped}, {ctl::kRow4Slider, 7}});
    ClearLog();
    controller.Apply();

    // The board must hold its old loadline and OCP values, with only the NV frequency changed.
    BoardState wanted = board;
    wanted.nvFrequency = 10;
    EXPECT_EQ(Board().Get(), wanted);
    // Checks every write, not only the final state, so writing back an unchanged value to a list's
    // register would also fail.
    for (const sim::LogEntry& e : machine.Log().Writes()) {
        // Nothing touches loadline or OCP registers, on either kind of board.
        const bool mcuList = e.device == kMcu && (e.reg == 0x11 || e.reg == 0x12 || e.reg == 0x15 || e.reg == 0x16);
        const bool vrList = e.device != kMcu && (e.reg == 0x1E || e.reg == 0x06 || e.reg == 0xEC || e.reg == 0x44 ||
                                                 e.reg == 0xEE || e.reg == 0x6A);
        EXPECT_FALSE(mcuList || vrList) << sim::TransferLog::Format(e);
    }
    // After Apply, each list shows the board's value again: loadlines 3 and 9, OCP 0 and 1.
    EXPECT_EQ(panel.GetSelection(ctl::kList2Left), 3);
    EXPECT_EQ(panel.GetSelection(ctl::kList2Right), 9);
    EXPECT_EQ(panel.GetSelection(ctl::kList3Left), 0);
    EXPECT_EQ(panel.GetSelection(ctl::kList3Right), 1);
    EXPECT_EQ(panel.Text(ctl::kList2Left), L"Level 3");
    EXPECT_EQ(panel.Text(ctl::kRow4Value), L"1000 kHz");
}

TEST_P(Rtx3080TiPanelTest, ABoardThatDoesNotAnswerLeavesThePanelButShowsAutoOff) {
    AddBoard(GetParam());
    WindowedBoard& controller = Controller();
    controller.Activate();
    // User changes that must survive the failed Apply and LoadDefaults below.
    Choose({{ctl::kRow2Slider, 40}, {ctl::kList2Left, 7}});
    controller.OnInput(ctl::kRow2Slider);
    Snapshot wanted = Snap(panel);
    // The panel expected after the failures: the user's values, with Auto shown off and the NVVDD
    // slider enabled.
    wanted["1017.checked"] = "0";
    wanted["1000.enabled"] = "1";

    // From here the board answers nothing, so every read and write fails.
    Board().SetSilent(true);
    controller.Apply();
    EXPECT_EQ(Snap(panel), wanted);
    EXPECT_FALSE(controller.IsAuto());
    controller.LoadDefaults();
    EXPECT_EQ(Snap(panel), wanted);
    // Every write attempted against the silent board must be logged as failed.
    for (const sim::LogEntry& e : machine.Log().Writes()) EXPECT_FALSE(e.ok()) << sim::TransferLog::Format(e);
}

// ---- What one board's registers show ------------------------------------------------------------

const BoardKind kMcuKind = BothBoards()[0];
// The two kinds, taken by position from BothBoards(); index 1 is the board whose regulators are
// poked directly.
const BoardKind kDirectKind = BothBoards()[1];

class Rtx3080TiMcuPanelTest : public Rtx3080TiTest {};

class Rtx3080TiDirectPanelTest : public Rtx3080TiTest {
protected:
    // The cast is only valid when the fixture's board is of kDirectKind, as in every test of this
    // class.
    DirectBoard& Direct() { return static_cast<DirectBoard&>(Board()); }
};

TEST_F(Rtx3080TiDirectPanelTest, VoltagesAndFrequenciesAsTheRegulatorsReportThem) {
    struct Case {
        const char* what;
        std::function<void(DirectBoard&)> poke;
        int field;
        const wchar_t* text;
    };
    // Reading order of the worked values: 0xC8 is 200, which is 1.25 V; 1203 mV ÷ 6.25 = 192.48,
    // which truncates to 192 (1.2 V); 1210 mV gives 193.6, so 193 (1.20625 V); 4095 mV gives 655
    // (4.09375 V).
    const Case cases[] = {
        {"fixed: register 0x21", [](DirectBoard& b) { b.nv->Poke(0xE1, {0x10, 0x00}); b.nv->Poke(0x21, {0xC8, 0x00}); },
         ctl::kRow1Value, L"1.25000 V"},
        {"automatic: 1200 mV with status bits set",
         [](DirectBoard& b) { b.nv->SetAutomaticMillivolts(1200); b.nv->SetMeasurementStatus(0xF); },
         ctl::kRow1Value, L"1.20000 V"},
        {"1203 mV truncates to 192", [](DirectBoard& b) { b.ms->SetAutomaticMillivolts(1203); }, ctl::kRow3Value,
         L"1.20000 V"},
        {"1210 mV is 193", [](DirectBoard& b) { b.ms->SetAutomaticMillivolts(1210); }, ctl::kRow3Value, L"1.20625 V"},
        {"the largest 12-bit reading", [](DirectBoard& b) { b.nv->SetAutomaticMillivolts(4095); b.nv->SetMeasurementStatus(0x5); },
         ctl::kRow1Value, L"4.09375 V"},
        {"FBVDD under automatic control reads its measurement",
         [](DirectBoard& b) { b.fb->SetAutomatic(); b.fb->SetAutomaticMillivolts(1350); }, ctl::kRow2Value, L"1.35000 V"},
        {"0xBD holding 45 is 400 kHz", [](DirectBoard& b) { b.nv->Poke(0xBD, {45, 0}); }, ctl::kRow4Value, L"400 kHz"},
        {"0xBD holding 1000 is 10000 kHz", [](DirectBoard& b) { b.ms->Poke(0xBD, {0xE8, 0x03}); }, ctl::kRow5Value,
         L"10000 kHz"},
    };
    AddBoard(kDirectKind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh board for each case, so a poke from an earlier case cannot leak into the reading
        // being checked.
        Rebuild(kDirectKind);
        c.poke(Direct());
        Controller().Activate();
        EXPECT_EQ(panel.Text(c.field), c.text);
    }
}

TEST_F(Rtx3080TiDirectPanelTest, OcpIsEnabledByEitherBitAndLoadlineIsTheLowNibble) {
    AddBoard(kDirectKind);
    // The right OCP reads Disable although its first byte is also 0xFF, so only the second byte
    // decides enable.
    Direct().nv->Poke(0xEC, {0xFF, 0x40});
    Direct().ms->Poke(0xEC, {0xFF, 0x9F});
    // 0xF7 has low nibble 7, so the left loadline shows Level 7; the high nibble is ignored.
    Direct().nv->Poke(0x1E, {0xF7});
    Controller().Activate();
    EXPECT_EQ(panel.GetSelection(ctl::kList3Left), 1);
    EXPECT_EQ(panel.GetSelection(ctl::kList3Right), 0);
    EXPECT_EQ(panel.GetSelection(ctl::kList2Left), 7);
}

TEST_F(Rtx3080TiMcuPanelTest, ALoadlineBeyondFifteenShowsLevelOne) {
    AddBoard(kMcuKind);
    BoardState s;
    // Both 20 and 255 are outside 0 to 15, and each shows as Level 1 rather than being clamped to
    // 15.
    s.nvLoadline = 20;
    s.msLoadline = 255;
    Board().Set(s);
    Controller().Activate();
    EXPECT_EQ(panel.GetSelection(ctl::kList2Left), 1);
    EXPECT_EQ(panel.GetSelection(ctl::kList2Right), 1);
}

}  // namespace
}  // namespace rtx3080ti_test
