/*
 * Runs the program's startup through AppFixture against a simulated machine with one GPU and a
 * board, then checks what it touched. Each test stages headless dialog sessions or a message-box
 * callback before calling Run. Afterwards it inspects the services journal, which records the
 * single-instance lock's acquire, raise and release in order, along with the dialogs opened, the
 * messages shown and NvAPI use. The teardown tests also build a GpuList of their own, during or
 * after the run: a second NvAPI initialize shows that the run's list was already gone.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "diag/CDlgTest.h"

namespace app_test {
namespace {

using AppStartupTest = AppFixture;

// One command line and whether it must make the Internal Test button visible. PrintTo and the name
// generator of the instantiation both use name, so a failing case is reported by that label.
struct CommandLineCase {
    const char* name;
    friend void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }
    std::vector<std::wstring> arguments;
    bool internalTest;
};

class CommandLineTest : public AppFixture, public ::testing::WithParamInterface<CommandLineCase> {};

// The session clicks Test and then presses Esc. When the button is hidden the click opens nothing,
// so one dialog is counted; when it is shown, a second dialog opens and must be the test dialog.
TEST_P(CommandLineTest, OnlyTheFirstNonSwitchArgumentSpelledExactlyShowsTheTestButton) {
    machine.AddGpu(0x1000, "RTX A");
    boards[0] = {};
    framework.AddSession([](HeadlessDialog& window) {
        // Only a shown button can be clicked; the Internal Test dialog is the next one to open.
        window.Click(ctl::kTest);
        window.PressEsc();
    });

    EXPECT_FALSE(Run(GetParam().arguments));

    EXPECT_EQ(Window().Panel().IsVisible(ctl::kTest), GetParam().internalTest);
    // ASSERT rather than EXPECT, so that Dialog(1) below is never asked for when only the main
    // dialog opened.
    ASSERT_EQ(framework.DialogCount(), GetParam().internalTest ? 2u : 1u);
    if (GetParam().internalTest) {
        EXPECT_EQ(framework.Dialog(1).TemplateId(), res::kTestDialogId);
    }
}

// Only the first argument that is not a switch counts, and it must be spelled exactly, case
// included. Arguments starting with / or - (including --) are passed over. For example,
// {"settings.txt", "internalTest"} is false because settings.txt is already the first non-switch,
// while anything after internalTest does not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(CommandLineCase{"NoArguments", {}, false},
                      CommandLineCase{"InternalTestAlone", {L"internalTest"}, true},
                      CommandLineCase{"OtherCase", {L"internaltest"}, false},
                      CommandLineCase{"UpperCase", {L"INTERNALTEST"}, false},
                      CommandLineCase{"TrailingCharacters", {L"internalTest2"}, false},
                      CommandLineCase{"Prefix", {L"internalTes"}, false},
                      CommandLineCase{"SlashSwitch", {L"/internalTest"}, false},
                      CommandLineCase{"HyphenSwitch", {L"-internalTest"}, false},
                      CommandLineCase{"FileNameBefore", {L"settings.txt", L"internalTest"}, false},
                      CommandLineCase{"SwitchBefore", {L"/nologo", L"internalTest"}, true},
                      CommandLineCase{"SimulateSwitchBefore", {L"--simulate", L"internalTest"}, true},
                      CommandLineCase{"AfterTheFileName", {L"internalTest", L"extra"}, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The lock is taken by another process, so the run only raises the existing window. It does this
// even with internalTest given: no NvAPI call, no dialog, no message and no controller call
// follow.
TEST_F(AppStartupTest, SecondInstanceRaisesTheFirstAndDoesNothingElse) {
    machine.AddGpu(0x1000, "RTX A");
    boards[0] = {};
    services.heldByAnotherProcess = true;

    EXPECT_FALSE(Run({L"internalTest"}));

    EXPECT_EQ(services.journal, (std::vector<std::string>{"common controls", "acquire RTX Halvorn Controller",
                                                          "raise RTX Halvorn Controller"}));
    EXPECT_EQ(machine.NvApiCalls(), 0u);
    EXPECT_EQ(framework.DialogCount(), 0u);
    EXPECT_TRUE(framework.Messages().empty());
    EXPECT_TRUE(calls.empty());
}

// The message-box callback checks that the lock is already released and builds a fresh GpuList.
// Because that list must initialize NvAPI a second time, the run's own list has to be destroyed
// before the message appears.
TEST_F(AppStartupTest, NvApiFailureReleasesEverythingBeforeItsMessage) {
    machine.AddGpu(0x1000, "RTX A");
    boards[0] = {};
    machine.FailInitialize();
    // Starts true, so the check below also fails if the callback never ran.
    bool lockHeldDuringMessage = true;
    std::uint32_t initializeCallsDuringMessage = 0;
    framework.OnMessageBox([&](const HeadlessMessage&) {
        lockHeldDuringMessage = services.held;
        // A released GPU list is built afresh, with a new NvAPI start.
        const GpuList again(machine);
        initializeCallsDuringMessage = machine.InitializeCalls();
    });

    EXPECT_FALSE(Run());

    ASSERT_EQ(framework.Messages().size(), 1u);
    const HeadlessMessage& message = framework.Messages()[0];
    EXPECT_EQ(message.text, L"NV Control initialize failed!");
    EXPECT_EQ(message.caption, L"HalvornController");
    EXPECT_EQ(message.icon, MessageIcon::Warning);
    EXPECT_EQ(message.ownerDialogId, 0);
    EXPECT_FALSE(lockHeldDuringMessage);
    // The first initialize is the run's failed one; the second comes from the GpuList built inside
    // the callback.
    EXPECT_EQ(initializeCallsDuringMessage, 2u);
    EXPECT_EQ(services.journal,
              (std::vector<std::string>{"common controls", "acquire RTX Halvorn Controller", "release"}));
    EXPECT_EQ(framework.DialogCount(), 0u);
    EXPECT_TRUE(calls.empty());
}

// A plain close-box session: the lock must be held while the window runs and released only at the
// end. The close box ends the dialog with Cancel. The first row shows the one GPU, and the run's
// GpuList must be gone once Run returns.
TEST_F(AppStartupTest, NormalRunTearsDownWindowThenGpuListThenLock) {
    machine.AddGpu(0x1000, "RTX A");
    boards[0] = {};
    bool lockHeldWhileRunning = false;
    framework.AddSession([&](HeadlessDialog& window) {
        lockHeldWhileRunning = services.held;
        window.CloseBox();
    });

    EXPECT_FALSE(Run());

    EXPECT_TRUE(lockHeldWhileRunning);
    EXPECT_EQ(services.journal,
              (std::vector<std::string>{"common controls", "acquire RTX Halvorn Controller", "release"}));
    EXPECT_EQ(Window().EndCode(), kIdCancel);
    EXPECT_TRUE(Window().HasAppIcon());
    EXPECT_EQ(Window().Panel().Text(ctl::kRow1Value), L"gpu 0");
    // The GPU list went with the run: asking for it again starts NvAPI again.
    EXPECT_EQ(machine.InitializeCalls(), 1u);
    const GpuList again(machine);
    EXPECT_EQ(machine.InitializeCalls(), 2u);
}

// The GPU has no board attached, so the run ends after its message. The staged Apply click is
// never consumed and is still counted as pending.
TEST_F(AppStartupTest, NoSupportedBoardEndsTheRunAfterTheMessage) {
    machine.AddGpu(0x1000, "GTX without a board");
    framework.AddSession([](HeadlessDialog& window) { window.Click(ctl::kApply); });

    EXPECT_FALSE(Run());

    EXPECT_EQ(framework.DialogCount(), 1u);
    EXPECT_EQ(framework.PendingSessions(), 1u);  // the user never got to act
    EXPECT_EQ(services.journal,
              (std::vector<std::string>{"common controls", "acquire RTX Halvorn Controller", "release"}));
}

}  // namespace
}  // namespace app_test
