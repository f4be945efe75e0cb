// The application with the real board controllers and board detection on simulated boards.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "diag/CDlgTest.h"
#include "profile/PrivateProfileFile.h"
#include "sim/Boards.h"
#include "sim/Mcu3080Ti.h"
#include "sim/Regulator3080Ti.h"
#include "support/ScratchDirectory.h"

namespace app_test {
namespace {

namespace fs = std::filesystem;

// Subsystem ids handed to AddBoard for the direct RTX 3080 Ti and the RTX 2080 Ti; every other
// board takes AddBoard's default of 0.
constexpr std::uint32_t kDirectSubsystem = 0x39981B4C;
constexpr std::uint32_t kRtx2080TiSubsystem = 0x25891458;
// Slider positions are codes less this base: code 236 is position 44 and code 200 is position 8,
// which is why the tests write `code - kFbvddBase`.
constexpr int kFbvddBase = 192;  // code of the FBVDD slider's position 0 on the RTX 3080 Ti

// Profile.ini in a directory of the test's own; the process's current directory stays alone.
class TempDirProfile final : public profile::PrivateProfile {
public:
    // Only CurrentDirectory answers from dir_; every section read, write and file read goes
    // unchanged to the PrivateProfileFile, which is how Profile.ini ends up under dir, as the Load
    // test checks.
    explicit TempDirProfile(fs::path dir) : dir_(std::move(dir)) {}
    std::wstring CurrentDirectory() override { return dir_.wstring(); }
    std::wstring ReadSection(const std::wstring& section, const std::wstring& path) override {
        return file_.ReadSection(section, path);
    }
    bool WriteSection(const std::wstring& section, const std::wstring& data, const std::wstring& path) override {
        return file_.WriteSection(section, data, path);
    }
    std::optional<std::string> FileBytes(const std::wstring& path) override { return file_.FileBytes(path); }
    wchar_t PathSeparator() const override { return file_.PathSeparator(); }

private:
    fs::path dir_;
    profile::PrivateProfileFile file_;
};

class RealBoardsTest : public SimFixture {
protected:
    // The order matters: the scratch path must exist before dir copies it, and platform must exist
    // before profiles is built over it; a failed ASSERT here ends the test before any board is
    // touched.
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_FALSE(scratch_.Path().empty());
        dir = scratch_.Path();
        platform = std::make_unique<TempDirProfile>(dir);
        profiles = std::make_unique<LazyProfileStore>(*platform);
    }
    void TearDown() override {
        // The profile store is dropped before the base fixture tears down, while platform, which
        // it was built over, still exists.
        profiles.reset();
        SimFixture::TearDown();
    }

    // Argument order is the test's own; boards without a subsystem id get 0.
    void AddBoard(std::uintptr_t handle, const char* name, sim::BoardKind kind, std::uint32_t subsystem = 0) {
        AddBoardGpu(kind, handle, name, subsystem);
    }

    // The real board detection, as the program runs it.
    bool Run(std::vector<std::wstring> arguments = {}) {
        // Each call builds a fresh application over the fixture's framework, services and profile
        // store, so sessions queued with framework.AddSession must be added before it; tests read
        // their results after it returns.
        return CHalvornApp(framework, services, RunContext{machine, sleeper, *profiles}, ParseCommandLine(arguments))
            .InitInstance();
    }

    // Collapses runs of writes to the same GPU rather than removing every repeat: writes to GPUs
    // 0, 0, 2, 0 after mark give {0, 2, 0}. mark is a log size taken earlier, so only later
    // transfers count.
    std::vector<std::uint32_t> GpusWrittenSince(std::size_t mark) const {
        std::vector<std::uint32_t> gpus;
        const std::vector<sim::LogEntry>& entries = machine.Log().Entries();
        for (std::size_t i = mark; i < entries.size(); ++i)
            if (entries[i].kind == sim::LogEntry::Kind::Write &&
                (gpus.empty() || gpus.back() != entries[i].gpu))
                gpus.push_back(entries[i].gpu);
        return gpus;
    }

    // The device that Find(1, 0x5A) returns on that GPU, taken as the simulated MCU; the FBVDD
    // regulator below is found the same way at 0x44.
    sim::Mcu3080Ti& Mcu(std::size_t gpu) { return *dynamic_cast<sim::Mcu3080Ti*>(machine.Gpus()[gpu].Find(1, 0x5A)); }
    sim::Regulator3080Ti& FbvddRegulator(std::size_t gpu) {
        return *dynamic_cast<sim::Regulator3080Ti*>(machine.Gpus()[gpu].Find(1, 0x44));
    }

    // Declared before dir so its path exists when SetUp copies it.
    ScratchDirectory scratch_{"halvorn-app"};
    fs::path dir;
    std::unique_ptr<TempDirProfile> platform;
    std::unique_ptr<LazyProfileStore> profiles;
    HeadlessDialogFramework framework;
    FakeProcessServices services;
    // Built from the base fixture's machine, which is constructed before any member of this class.
    SimSleeper sleeper{machine};
};

TEST_F(RealBoardsTest, EveryBoardKindIsListedAndShownWhenPicked) {
    // The plain board with BoardKind::None is left out of the list, so list index 1 is the RTX
    // 2080 Ti.
    AddBoard(0x1000, "RTX 3080 Ti MCU", sim::BoardKind::Rtx3080TiMcu);
    AddBoard(0x2000, "GTX plain", sim::BoardKind::None);
    AddBoard(0x3000, "RTX 2080 Ti", sim::BoardKind::Rtx2080Ti, kRtx2080TiSubsystem);
    AddBoard(0x4000, "RTX 3080 Ti direct", sim::BoardKind::Rtx3080TiDirect, kDirectSubsystem);
    std::wstring labelAtStart, labelOf2080Ti;
    framework.AddSession([&](HeadlessDialog& window) {
        // The third row's label follows the selected board: MSVDD for the first entry, PEXVDD once
        // index 1 is picked.
        labelAtStart = window.Text(ctl::kRow3Label);
        window.SelectItem(ctl::kDeviceList, 1);
        labelOf2080Ti = window.Text(ctl::kRow3Label);
        window.PressEsc();
    });

    Run();

    EXPECT_EQ(framework.Dialog(0).Panel().Items(ctl::kDeviceList),
              (std::vector<std::wstring>{L"RTX 3080 Ti MCU", L"RTX 2080 Ti", L"RTX 3080 Ti direct"}));
    EXPECT_EQ(labelAtStart, L"MSVDD");
    EXPECT_EQ(labelOf2080Ti, L"PEXVDD");
    EXPECT_TRUE(framework.Messages().empty());
    EXPECT_TRUE(GpusWrittenSince(0) == (std::vector<std::uint32_t>{0}))  // the MCU handshake only
        << machine.Log().Dump();
}

// The window learns what the user wants from the user's moves, not from its controls at Apply: a
// list's choice is written, a list whose field the user typed into is left alone.
TEST_F(RealBoardsTest, AListsChoiceReachesTheBoardAndAListTypedIntoIsLeftAlone) {
    AddBoard(0x1000, "RTX 3080 Ti MCU", sim::BoardKind::Rtx3080TiMcu);
    std::size_t mark = 0;
    framework.AddSession([&](HeadlessDialog& window) {
        // Taken inside the session, so start-up traffic such as the MCU handshake is left out of
        // the writes checked below.
        mark = machine.Log().Entries().size();
        EXPECT_TRUE(window.SelectItem(ctl::kList2Left, 5));   // NVVDD loadline: level 5
        EXPECT_TRUE(window.SelectItem(ctl::kList3Left, 0));   // NVVDD OCP: Disable...
        EXPECT_TRUE(window.PasteText(ctl::kList3Left, L"x"));  // ...then typed over: no choice
        window.Click(ctl::kApply);
        window.PressEsc();
    });

    Run();

    std::vector<std::string> writes;
    const std::vector<sim::LogEntry>& entries = machine.Log().Entries();
    for (std::size_t i = mark; i < entries.size(); ++i) {
        const sim::LogEntry& e = entries[i];
        if (e.kind != sim::LogEntry::Kind::Write) continue;
        // Each write becomes device and register then its bytes in hex, for example device 0x5A,
        // register 0x11, bytes {0x01, 0x05} gives "5A:11 01 05"; the OCP list that was typed over
        // adds no line.
        char line[64];
        std::snprintf(line, sizeof line, "%02X:%02X", e.device, e.reg);
        std::string text = line;
        for (std::uint8_t b : e.bytes) {
            std::snprintf(line, sizeof line, " %02X", b);
            text += line;
        }
        writes.push_back(text);
    }
    EXPECT_EQ(writes, std::vector<std::string>{"5A:11 01 05"}) << machine.Log().Dump();
}

// Of the three boards only the two RTX 3080 Ti kinds share the FBVDD setting, so Apply writes GPUs
// 0 and 2 and leaves the RTX 2080 Ti on GPU 1 alone.
TEST_F(RealBoardsTest, SyncCarriesTheSelectedBoardsSettingToItsFamilyOnly) {
    AddBoard(0x1000, "RTX 3080 Ti MCU", sim::BoardKind::Rtx3080TiMcu);
    AddBoard(0x2000, "RTX 2080 Ti", sim::BoardKind::Rtx2080Ti, kRtx2080TiSubsystem);
    AddBoard(0x3000, "RTX 3080 Ti direct", sim::BoardKind::Rtx3080TiDirect, kDirectSubsystem);
    std::size_t mark = 0;
    int shownAfterwards = -1;
    framework.AddSession([&](HeadlessDialog& window) {
        mark = machine.Log().Entries().size();
        window.Click(ctl::kApply);  // nothing differs yet: nothing is written
        EXPECT_TRUE(GpusWrittenSince(mark).empty()) << machine.Log().Dump();
        // Position 44 is code 236.
        window.MoveSlider(ctl::kRow2Slider, 236 - kFbvddBase);
        window.Click(ctl::kSync);
        // Taken after Sync, so only Apply's writes are counted.
        mark = machine.Log().Entries().size();
        window.Click(ctl::kApply);
        shownAfterwards = window.Panel().GetPos(ctl::kRow2Slider);
        window.PressEsc();
    });

    Run();

    EXPECT_EQ(GpusWrittenSince(mark), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(Mcu(0).FbvddCode(), 236);
    EXPECT_EQ(FbvddRegulator(2).FixedCode(), 236);
    EXPECT_EQ(shownAfterwards, 236 - kFbvddBase);
}

// The selected board refuses the write; the others still get what the user asked for, not what
// the selected board reads back afterwards.
TEST_F(RealBoardsTest, SyncHandsTheUsersSettingOnWhenTheSelectedBoardRefusesIt) {
    AddBoard(0x1000, "RTX 3080 Ti MCU", sim::BoardKind::Rtx3080TiMcu);
    AddBoard(0x3000, "RTX 3080 Ti direct", sim::BoardKind::Rtx3080TiDirect, kDirectSubsystem);
    int shownAfterwards = -1;
    std::uint16_t before = 0;
    framework.AddSession([&](HeadlessDialog& window) {
        before = Mcu(0).FbvddCode();
        // Locked after the session starts, so start-up writes still reach the MCU.
        Mcu(0).SetLocked(true);  // it takes no more writes and still answers reads
        window.MoveSlider(ctl::kRow2Slider, 236 - kFbvddBase);
        window.Click(ctl::kSync);
        window.Click(ctl::kApply);
        shownAfterwards = window.Panel().GetPos(ctl::kRow2Slider);
        window.PressEsc();
    });

    Run();

    EXPECT_EQ(Mcu(0).FbvddCode(), before);
    // Without this the check above would also pass had the locked MCU taken the write.
    EXPECT_NE(before, 236);
    EXPECT_EQ(FbvddRegulator(1).FixedCode(), 236);
    // The panel shows the last board Sync reached, as before.
    EXPECT_EQ(shownAfterwards, 236 - kFbvddBase);
}

TEST_F(RealBoardsTest, LoadPutsTheSavedProfileBackOnTheBoard) {
    AddBoard(0x1000, "RTX 3080 Ti MCU", sim::BoardKind::Rtx3080TiMcu);
    std::size_t mark = 0;
    framework.AddSession([&](HeadlessDialog& window) {
        // Without a profile, Load changes nothing.
        mark = machine.Log().Entries().size();
        // Position 8 is code 200, the value saved below and expected back at the end.
        window.MoveSlider(ctl::kRow2Slider, 200 - kFbvddBase);
        window.Click(ctl::kLoad);
        EXPECT_TRUE(GpusWrittenSince(mark).empty());
        EXPECT_EQ(window.Panel().GetPos(ctl::kRow2Slider), 200 - kFbvddBase);

        window.Click(ctl::kApply);
        window.Click(ctl::kSave);
        window.MoveSlider(ctl::kRow2Slider, 240 - kFbvddBase);
        window.Click(ctl::kApply);
        ASSERT_EQ(Mcu(0).FbvddCode(), 240);

        // With the board at 240, Load must bring back the saved 200: the slider is checked here,
        // and the board reads 200 by the end of the run.
        window.Click(ctl::kLoad);
        EXPECT_EQ(window.Panel().GetPos(ctl::kRow2Slider), 200 - kFbvddBase);
        window.PressEsc();
    });

    Run();

    EXPECT_TRUE(fs::exists(dir / "Profile.ini"));
    EXPECT_EQ(Mcu(0).FbvddCode(), 200);
}

TEST_F(RealBoardsTest, TestDialogReachesTheBoardBehindTheSelectedEntry) {
    // The plain board is not listed, so the selected entry 0 is the MCU board on GPU 1.
    AddBoard(0x1000, "GTX plain", sim::BoardKind::None);
    AddBoard(0x2000, "RTX 3080 Ti MCU", sim::BoardKind::Rtx3080TiMcu);
    std::size_t mark = 0;
    framework.AddSession([&](HeadlessDialog& window) {
        mark = machine.Log().Entries().size();
        window.Click(ctl::kTest);
        window.PressEsc();
    });
    // The second session drives the test dialog that the Test button opens from the first.
    framework.AddSession([](HeadlessDialog& dialog) {
        dialog.Click(testdlg::kWordAccess);
        dialog.TypeText(testdlg::kAddress, L"5A");
        dialog.TypeText(testdlg::kRegister, L"B1");
        dialog.Click(testdlg::kRead);
        // The identification's count and revision bytes, least significant first.
        EXPECT_EQ(dialog.Text(testdlg::kData), L"1005");
        EXPECT_EQ(dialog.Text(testdlg::kResult), L"OK");
        dialog.PressEsc();
    });

    Run({L"internalTest"});

    const std::vector<sim::LogEntry>& entries = machine.Log().Entries();
    // Exactly one transfer follows mark: the test dialog's read, sent to GPU 1 rather than to GPU
    // 0.
    ASSERT_EQ(entries.size(), mark + 1);
    EXPECT_EQ(entries[mark].gpu, 1u);
    EXPECT_EQ(entries[mark].reg, 0xB1);
}

}  // namespace
}  // namespace app_test
