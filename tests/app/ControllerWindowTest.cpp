/*
 * Drives the controller window through scripted headless sessions on a simulated machine, and
 * checks which board calls the fixture recorded and what the framework journaled. Each test adds
 * GPUs to `machine` and marks board indices in `boards`. It then registers one session callback
 * that selects, clicks or types in the window, calls `Run`, and compares the results. A mark taken
 * from `calls.size()` inside the session lets `CallsSince` keep only the calls caused after that
 * point, leaving out startup probing and activation. Parameterized suites cover enumeration, the
 * sync rule, profile loading, the ways of closing, and the path where no board is found.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "AppFixture.h"

namespace app_test {
namespace {

using ControllerWindowTest = AppFixture;
using Calls = std::vector<std::string>;

// One simulated GPU for a case; `board` true puts an entry for the GPU's index into `boards`.
struct GpuSetup {
    std::optional<std::string> name;  // nullopt: the name cannot be read
    bool board;
};

// `entries` is the expected list text in order, `calls` the expected log before the test appends
// the deletions, and `panelShows` the expected text of the first value row.
struct EnumerationCase {
    const char* name;
    // Lets gtest print a case by its name in test output; the friend is found through
    // argument-dependent lookup.
    friend void PrintTo(const EnumerationCase& c, std::ostream* os) { *os << c.name; }
    std::vector<GpuSetup> gpus;
    std::vector<std::wstring> entries;
    Calls calls;
    std::wstring panelShows;
};

class EnumerationTest : public AppFixture, public ::testing::WithParamInterface<EnumerationCase> {};

TEST_P(EnumerationTest, ListsTheReadableGpusWithABoardAndActivatesTheFirstLast) {
    const EnumerationCase& c = GetParam();
    for (std::size_t i = 0; i < c.gpus.size(); ++i) {
        // GPU i gets address 0x1000*(i+1), so index 2 gets 0x3000; an unreadable name is added and
        // then reset on the next line, so the name is absent.
        sim::SimGpu& gpu = machine.AddGpu(0x1000 * (i + 1), c.gpus[i].name.value_or(""));
        if (!c.gpus[i].name) gpu.name.reset();
        // Keys `boards` by the GPU's position, which is the number before the colon in the
        // recorded calls.
        if (c.gpus[i].board) boards[static_cast<std::uint32_t>(i)] = {};
    }
    // The session only presses Esc, so the log holds just what startup and closing produce.
    framework.AddSession([](HeadlessDialog& window) { window.PressEsc(); });

    Run();

    EXPECT_EQ(Entries(), c.entries);
    // The first entry must be selected after startup; `c.entries.front()` needs every case to list
    // at least one entry.
    EXPECT_EQ(Window().Panel().GetSelection(ctl::kDeviceList), 0);
    EXPECT_EQ(Window().Panel().Text(ctl::kDeviceList), c.entries.front());
    EXPECT_EQ(Window().Panel().Text(ctl::kRow1Value), c.panelShows);
    // Deletions are expected only for GPUs with both a readable name and a board, in index order,
    // after the case's own calls; in the unreadable-name case index 0 adds none, and indexes 2 and
    // 3 add "2:deleted" and "3:deleted".
    Calls expected = c.calls;
    for (std::size_t i = 0; i < c.gpus.size(); ++i)
        if (c.gpus[i].board && c.gpus[i].name) expected.push_back(std::to_string(i) + ":deleted");
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(framework.Messages().empty());
}

// In each case every named GPU logs "probe i", each listed board is activated once in list order,
// and then the first entry is activated again; TwoBoards gives probe 0, probe 1, 0:Activate,
// 1:Activate, 0:Activate.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumerationTest,
    ::testing::Values(
        EnumerationCase{"OneBoard", {{"RTX A", true}}, {L"RTX A"}, {"probe 0", "0:Activate", "0:Activate"}, L"gpu 0"},
        EnumerationCase{"TwoBoards",
                        {{"RTX A", true}, {"RTX B", true}},
                        {L"RTX A", L"RTX B"},
                        {"probe 0", "probe 1", "0:Activate", "1:Activate", "0:Activate"},
                        L"gpu 0"},
        // A GPU whose name cannot be read is not even probed; one without a board leaves no gap.
        EnumerationCase{"UnreadableNameAndNoBoardAreLeftOut",
                        {{std::nullopt, true}, {"GTX plain", false}, {"RTX C", true}, {"RTX D", true}},
                        {L"RTX C", L"RTX D"},
                        {"probe 1", "probe 2", "probe 3", "2:Activate", "3:Activate", "2:Activate"},
                        L"gpu 2"},
        EnumerationCase{"SameNamesKeepDetectionOrder",
                        {{"RTX", true}, {"RTX", true}, {"Another", true}},
                        {L"RTX", L"RTX", L"Another"},
                        {"probe 0", "probe 1", "probe 2", "0:Activate", "1:Activate", "2:Activate", "0:Activate"},
                        L"gpu 0"}),
    [](const auto& p) { return std::string(p.param.name); });

// List entry 1 maps to GPU 2 because GPU 1 has no board, so picking it activates board 2 before
// the Apply reaches it.
TEST_F(ControllerWindowTest, PickingAnEntryActivatesAndTargetsThatEntrysBoard) {
    machine.AddGpu(0x1000, "RTX A");
    machine.AddGpu(0x2000, "GTX plain");
    machine.AddGpu(0x3000, "RTX C");
    boards[0] = {};
    boards[2] = {};
    // Set inside the session, so the calls made during startup are excluded.
    std::size_t mark = 0;
    framework.AddSession([&](HeadlessDialog& window) {
        mark = calls.size();
        window.SelectItem(ctl::kDeviceList, 1);
        window.Click(ctl::kApply);
        window.SelectItem(ctl::kDeviceList, 0);
        window.Click(ctl::kApply);
        window.PressEsc();
    });

    Run();

    EXPECT_EQ(CallsSince(mark), (Calls{"2:Activate", "2:Apply", "0:Activate", "0:Apply", "0:deleted", "2:deleted"}));
}

// Typing leaves the list with no selection (-1); a selection-changed notice then activates
// nothing, and Apply still goes to board 1, the last one selected.
TEST_F(ControllerWindowTest, TypingIntoTheDeviceListAndASelectionChangeWithoutSelectionChangeNothing) {
    machine.AddGpu(0x1000, "RTX A");
    machine.AddGpu(0x2000, "RTX B");
    boards[0] = {};
    boards[1] = {};
    std::size_t mark = 0;
    framework.AddSession([&](HeadlessDialog& window) {
        window.SelectItem(ctl::kDeviceList, 1);
        mark = calls.size();
        window.TypeText(ctl::kDeviceList, L"RTX A");
        EXPECT_EQ(window.Panel().GetSelection(ctl::kDeviceList), -1);
        window.Notify(ctl::kDeviceList, Notification::SelectionChanged);
        window.Click(ctl::kApply);
        window.PressEsc();
    });

    Run();

    EXPECT_EQ(CallsSince(mark), (Calls{"1:Apply", "0:deleted", "1:deleted"}));
}

struct SyncCase {
    const char* name;
    friend void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }
    int button;
    int syncClicks;  // 0: off, 1: on, 2: on and off again
    Calls calls;
};

class SyncRuleTest : public AppFixture, public ::testing::WithParamInterface<SyncCase> {};

// Boards 0 and 2 of the RTX 3080 Ti family, board 1 an RTX 2080 Ti; board 2 selected.
TEST_P(SyncRuleTest, ReachesTheSelectedBoardFirstThenItsFamilyInListOrder) {
    // Boards 0 and 2 share a family id and board 1 has another, so sync from board 2 can reach 0
    // but never 1.
    machine.AddGpu(0x1000, "RTX 3080 Ti A");
    machine.AddGpu(0x2000, "RTX 2080 Ti");
    machine.AddGpu(0x3000, "RTX 3080 Ti B");
    boards[0] = {Rtx3080TiFamily::kId};
    boards[1] = {Rtx2080TiFamily::kId};
    boards[2] = {Rtx3080TiFamily::kId};
    Calls seen;
    framework.AddSession([&](HeadlessDialog& window) {
        window.SelectItem(ctl::kDeviceList, 2);
        // Each click toggles the Sync box; two clicks turn it back off, as ApplySyncOnThenOff
        // expects.
        for (int i = 0; i < GetParam().syncClicks; ++i) window.Click(ctl::kSync);
        const std::size_t mark = calls.size();
        window.Click(GetParam().button);
        seen = CallsSince(mark);
        window.PressEsc();
    });

    Run();

    EXPECT_EQ(seen, GetParam().calls);
}

// With sync on, the selected board 2 is served first, then board 0 of its family; Default follows
// the same rule as Apply.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncRuleTest,
    ::testing::Values(SyncCase{"ApplySyncOff", ctl::kApply, 0, {"2:Apply"}},
                      SyncCase{"ApplySyncOn", ctl::kApply, 1, {"2:Apply", "0:Apply"}},
                      SyncCase{"ApplySyncOnThenOff", ctl::kApply, 2, {"2:Apply"}},
                      SyncCase{"DefaultSyncOff", ctl::kDefault, 0, {"2:LoadDefaults"}},
                      SyncCase{"DefaultSyncOn", ctl::kDefault, 1, {"2:LoadDefaults", "0:LoadDefaults"}}),
    [](const auto& p) { return std::string(p.param.name); });

// Sync is ticked before the mark, yet every call expected below goes to board 1 only.
TEST_F(ControllerWindowTest, SlidersListsAutoTimerAndSaveReachOnlyTheSelectedBoardEvenWithSync) {
    machine.AddGpu(0x1000, "RTX A");
    machine.AddGpu(0x2000, "RTX B");
    boards[0] = {};
    boards[1] = {};
    std::size_t mark = 0;
    framework.AddSession([&](HeadlessDialog& window) {
        window.SelectItem(ctl::kDeviceList, 1);
        window.Click(ctl::kSync);
        mark = calls.size();
        // Moving each of the four sliders to 3 is expected to give the OnInput codes 1000, 1002,
        // 1004 and 1010 in that order; selecting in the list then gives 1049.
        for (int slider : {ctl::kRow1Slider, ctl::kRow2Slider, ctl::kRow3Slider, ctl::kRow4Slider})
            window.MoveSlider(slider, 3);
        // SelectItem reports whether the window took the selection.
        EXPECT_TRUE(window.SelectItem(ctl::kList2Left, 0));
        window.Click(ctl::kAuto);
        window.Click(ctl::kAuto);
        // Uses the same timer id that the closing test checks is running, and expects one
        // OnTimerTick on board 1.
        window.Tick(6281);
        window.Click(ctl::kSave);
        window.PressEsc();
    });

    Run();

    EXPECT_EQ(CallsSince(mark), (Calls{"1:OnInput 1000", "1:OnInput 1002", "1:OnInput 1004", "1:OnInput 1010",
                                       "1:OnInput 1049", "1:SetAuto true", "1:SetAuto false", "1:OnTimerTick",
                                       "1:SaveProfile", "0:deleted", "1:deleted"}));
}

// `selected` is the spec for board 1, which each case varies; `onLoad` lists the calls from the
// Load click and `onApplyAfterwards` those from the Apply after it.
struct LoadCase {
    const char* name;
    friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
    BoardSpec selected;
    bool userTicksSync;
    Calls onLoad;
    Calls onApplyAfterwards;
};

class LoadTest : public AppFixture, public ::testing::WithParamInterface<LoadCase> {};

// Boards 0 and 1 of one family, board 2 of another; board 1 selected.
TEST_P(LoadTest, AppliesOnlyAfterAProfileWasFoundAndTakesSyncFromIt) {
    machine.AddGpu(0x1000, "RTX A");
    machine.AddGpu(0x2000, "RTX B");
    machine.AddGpu(0x3000, "RTX C");
    boards[0] = {Rtx3080TiFamily::kId};
    boards[1] = GetParam().selected;
    boards[2] = {Rtx2080TiFamily::kId};
    Calls onLoad, onApply;
    bool boxAfterLoad = false;
    framework.AddSession([&](HeadlessDialog& window) {
        window.SelectItem(ctl::kDeviceList, 1);
        if (GetParam().userTicksSync) window.Click(ctl::kSync);
        std::size_t mark = calls.size();
        window.Click(ctl::kLoad);
        onLoad = CallsSince(mark);
        boxAfterLoad = window.Panel().IsChecked(ctl::kSync);
        mark = calls.size();
        window.Click(ctl::kApply);
        onApply = CallsSince(mark);
        window.PressEsc();
    });

    Run();

    EXPECT_EQ(onLoad, GetParam().onLoad);
    EXPECT_EQ(onApply, GetParam().onApplyAfterwards);
    // A profile shows its Sync flag in the box; without one the box stays as it was.
    const BoardSpec& selected = GetParam().selected;
    // With a profile, the box takes the profile's flag; without one, it is checked only if the
    // user ticked it or the board's spec ticks it.
    EXPECT_EQ(boxAfterLoad, selected.hasProfile ? selected.profileSetsSync
                                                : GetParam().userTicksSync || selected.ticksSyncWithoutProfile);
}

// A found profile makes Load itself apply, to board 1 and then to board 0 if the profile sets
// sync; without a profile, Load logs only LoadProfile.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTest,
    ::testing::Values(
        LoadCase{"NoProfile", {Rtx3080TiFamily::kId, false}, false, {"1:LoadProfile"}, {"1:Apply"}},
        LoadCase{"NoProfileKeepsSyncOn", {Rtx3080TiFamily::kId, false}, true, {"1:LoadProfile"}, {"1:Apply", "0:Apply"}},
        // Sync is read from the box only after a profile was found.
        LoadCase{"NoProfileButTheBoxGotTicked", {Rtx3080TiFamily::kId, false, false, true}, false, {"1:LoadProfile"},
                 {"1:Apply"}},
        LoadCase{"ProfileWithSync", {Rtx3080TiFamily::kId, true, true}, false, {"1:LoadProfile", "1:Apply", "0:Apply"},
                 {"1:Apply", "0:Apply"}},
        LoadCase{"ProfileWithoutSyncOverridesTheUser", {Rtx3080TiFamily::kId, true, false}, true,
                 {"1:LoadProfile", "1:Apply"}, {"1:Apply"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ControllerWindowTest, ClosingDeletesControllersInListOrderKillsTheTimerAndReleasesTheStore) {
    machine.AddGpu(0x1000, "RTX A");
    machine.AddGpu(0x2000, "RTX B");
    machine.AddGpu(0x3000, "RTX C");
    boards[0] = {};
    boards[1] = {};
    boards[2] = {};
    std::size_t mark = 0;
    framework.AddSession([&](HeadlessDialog& window) {
        // The timer is already running while the session runs.
        EXPECT_TRUE(window.IsTimerRunning(6281));
        window.SelectItem(ctl::kDeviceList, 2);
        mark = calls.size();
        window.CloseBox();
    });

    Run();

    // Deletions follow list order 0, 1, 2 even though board 2 is selected.
    EXPECT_EQ(CallsSince(mark), (Calls{"0:deleted", "1:deleted", "2:deleted"}));
    const std::vector<std::string>& journal = framework.Journal();
    // Stops the test before `journal.end() - 3` could run past the start of a shorter journal.
    ASSERT_GE(journal.size(), 3u);
    // Only the last three journal entries are compared, and their order matters.
    EXPECT_EQ(std::vector<std::string>(journal.end() - 3, journal.end()),
              (std::vector<std::string>{"end 104 2", "destroy 104", "timer 104 kill 6281"}));
    EXPECT_TRUE(ProfileStoreWasReleased());
}

struct CloseCase {
    const char* name;
    friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
    // Pointer to a no-argument HeadlessDialog member that returns bool; it is invoked with `.*` in
    // the session.
    bool (HeadlessDialog::*action)();
    int endCode;
};

class CloseTest : public AppFixture, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, EndsTheWindowAtOnce) {
    machine.AddGpu(0x1000, "RTX A");
    boards[0] = {};
    // Starts true, so the test fails if the session never reaches the Click.
    bool applyTaken = true;
    framework.AddSession([&](HeadlessDialog& window) {
        (window.*GetParam().action)();
        // A click after the window has ended is expected to be refused and return false.
        applyTaken = window.Click(ctl::kApply);
    });

    Run();

    EXPECT_EQ(Window().EndCode(), GetParam().endCode);
    EXPECT_FALSE(applyTaken);
    // No Apply is logged, only startup and the one deletion.
    EXPECT_EQ(calls, (Calls{"probe 0", "0:Activate", "0:Activate", "0:deleted"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseTest,
                         ::testing::Values(CloseCase{"Enter", &HeadlessDialog::PressEnter, kIdOk},
                                           CloseCase{"Esc", &HeadlessDialog::PressEsc, kIdCancel},
                                           CloseCase{"CloseBox", &HeadlessDialog::CloseBox, kIdCancel}),
                         [](const auto& p) { return std::string(p.param.name); });

struct NoBoardCase {
    const char* name;
    friend void PrintTo(const NoBoardCase& c, std::ostream* os) { *os << c.name; }
    std::vector<GpuSetup> gpus;
};

class NoSupportedBoardTest : public AppFixture, public ::testing::WithParamInterface<NoBoardCase> {};

TEST_P(NoSupportedBoardTest, SaysDeviceNotSupportAndEndsWithTheTimerStartedAndKilled) {
    for (std::size_t i = 0; i < GetParam().gpus.size(); ++i) {
        const GpuSetup& setup = GetParam().gpus[i];
        sim::SimGpu& gpu = machine.AddGpu(0x1000 * (i + 1), setup.name.value_or(""));
        if (!setup.name) gpu.name.reset();
        if (setup.board) boards[static_cast<std::uint32_t>(i)] = {};
    }

    // Unlike the other tests, this one passes an argument list to Run.
    Run({L"internalTest"});

    ASSERT_EQ(framework.Messages().size(), 1u);
    const HeadlessMessage& message = framework.Messages()[0];
    EXPECT_EQ(message.text, L"Device not support.");
    EXPECT_EQ(message.caption, L"RTX Halvorn Controller");
    EXPECT_EQ(message.icon, MessageIcon::None);
    EXPECT_EQ(message.ownerDialogId, res::kControllerDialogId);
    // The whole journal is fixed: the message comes before the end, the timer is set only after
    // the end, and it is killed after the destroy.
    EXPECT_EQ(framework.Journal(),
              (std::vector<std::string>{"open 104", "message 104 Device not support. | RTX Halvorn Controller | none",
                                        "end 104 2", "timer 104 set 6281 1000", "destroy 104",
                                        "timer 104 kill 6281"}));
    EXPECT_EQ(Window().EndCode(), kIdCancel);
    EXPECT_TRUE(Entries().empty());
    // `rfind(prefix, 0) == 0` holds only when the call starts with "probe ", so nothing beyond
    // probing may be recorded.
    for (const std::string& call : calls) EXPECT_EQ(call.rfind("probe ", 0), 0u) << call;
    // Probes create the profile store; the window releases it even though no board was found.
    if (profilePlatform.directoryQueries > 0) {
        EXPECT_TRUE(ProfileStoreWasReleased());
    }
}

// The boarded GPU whose name cannot be read is left out, just as in enumeration, so no entry
// remains and the message is shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoSupportedBoardTest,
    ::testing::Values(NoBoardCase{"NoGpu", {}}, NoBoardCase{"GpuWithoutBoard", {{"GTX plain", false}}},
                      NoBoardCase{"BoardWhoseNameCannotBeRead", {{std::nullopt, true}, {"GTX plain", false}}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace app_test
