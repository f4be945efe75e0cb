/*
 * Tests how DetectForWindow picks a board type for a simulated GPU, and how CreateBoardController
 * ties each controller to its own GPU and to one shared profile store. KindOf turns the found
 * type's display name into a small enum, so the parameterised cases can state their expectation
 * briefly. The fixture runs every test in a scratch directory of its own and can move to a second
 * one. Where Profile.ini then lies shows in which directory the store was opened. Tests that need
 * a new machine replace it and call ReleaseGpus, so that the next detection builds its GPU list
 * from the new machine.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/SupportedBoards.h"
#include "boards/McuHandshake.h"
#include "profile/ProfileStore.h"
#include "sim/Boards.h"
#include "sim/Mcu3080Ti.h"
#include "support/BoardFixture.h"
#include "support/ScratchDirectory.h"
#include "support/Traffic.h"

namespace {

namespace fs = std::filesystem;

enum class Found { None, Mcu, Direct, Rtx2080Ti };

// Any display name not listed here maps to None as well, the same as no board found.
Found KindOf(const std::optional<FoundBoard>& found) {
    if (!found) return Found::None;
    const std::wstring name = found->type->name;
    if (name == L"RTX 3080 Ti through its MCU") return Found::Mcu;
    if (name == L"RTX 3080 Ti at its regulators") return Found::Direct;
    if (name == L"RTX 2080 Ti") return Found::Rtx2080Ti;
    return Found::None;
}

// Every test starts in a directory of its own and can move to a second one, so that which
// directory the profile store took shows when it was created.
class BoardDetectionTest : public BoardFixture {
protected:
    // The paths are checked before Enter, so an empty scratch path stops the test instead of
    // letting it run in the process's own directory.
    void SetUp() override {
        BoardFixture::SetUp();
        ASSERT_FALSE(atDetection_.Path().empty());
        ASSERT_FALSE(later_.Path().empty());
        atDetection_.Enter();
    }
    void TearDown() override {
        BoardFixture::TearDown();
    }

    void MoveToAnotherDirectory() { fs::current_path(later_.Path()); }
    // The store's file, asked for after the move: it lies where detection ran only when the
    // store was already there by then.
    fs::path StorePath() { return fs::path(profiles.Get().Path()); }

    ScratchDirectory atDetection_{"halvorn-detection"};
    ScratchDirectory later_{"halvorn-detection"};

    // Runs on GPU 0 unless told otherwise; a GPU index with no GPU is also accepted, for the
    // out-of-range case.
    std::optional<FoundBoard> Detect(std::uint32_t gpuIndex = 0) { return DetectForWindow(Services(), gpuIndex); }

    // The simulated device the GPU holds at Find(1, 0x5A), cast to the MCU model so tests can poke
    // its registers and ask whether it is locked.
    sim::Mcu3080Ti& Mcu(sim::SimGpu& gpu) { return *dynamic_cast<sim::Mcu3080Ti*>(gpu.Find(1, 0x5A)); }
};

// One detection case: the simulated board attached, the GPU's PCI subsystem id and VBIOS string,
// and which board type detection must report.
struct Case {
    const char* name;
    sim::BoardKind board;
    std::uint32_t subsystem;
    const char* vbios;
    Found expected;
};

class DetectionOrderTest : public BoardDetectionTest, public ::testing::WithParamInterface<Case> {};

// After detection the test moves away; the store's path must still point at the first directory,
// whatever was found.
TEST_P(DetectionOrderTest, FirstCandidateThatDetectsItsBoardWins) {
    const Case& c = GetParam();
    sim::SimGpu& gpu = machine.AddGpu(0x100, "GPU");
    gpu.subsystemId = c.subsystem;
    gpu.vbios = c.vbios;
    sim::AttachBoard(gpu, c.board);
    EXPECT_EQ(KindOf(Detect()), c.expected);
    // Detection creates the store whatever it finds.
    MoveToAnotherDirectory();
    EXPECT_EQ(StorePath(), atDetection_.Path() / "Profile.ini");
}

// An MCU that answers wins even when the subsystem id would pass the PCI test. A silent MCU falls
// back to the subsystem id: an upper half of 0x3998 is accepted with any lower half, while 0x3997
// is not. The 2080 Ti board is found either by its subsystem id or by its exact VBIOS string; one
// digit off, and it is not found.
INSTANTIATE_TEST_SUITE_P(
    Boards, DetectionOrderTest,
    ::testing::Values(
        Case{"McuBoard", sim::BoardKind::Rtx3080TiMcu, 0x39961B4C, "", Found::Mcu},
        // A board whose MCU answers is driven through it even when its PCI test would pass too.
        Case{"McuBoardWith3998", sim::BoardKind::Rtx3080TiMcu, 0x39981B4C, "", Found::Mcu},
        Case{"SilentMcu3998", sim::BoardKind::Rtx3080TiDirect, 0x39980000, "", Found::Direct},
        Case{"SilentMcu3998AnyVendor", sim::BoardKind::Rtx3080TiDirect, 0x3998FFFF, "", Found::Direct},
        Case{"SilentMcuOtherSubsystem", sim::BoardKind::Rtx3080TiDirect, 0x39971B4C, "", Found::None},
        Case{"Rtx2080TiBySubsystem", sim::BoardKind::Rtx2080Ti, 0x25891458, "", Found::Rtx2080Ti},
        Case{"Rtx2080TiByVbios", sim::BoardKind::Rtx2080Ti, 0x12FA10DE, "90.02.17.40.88", Found::Rtx2080Ti},
        Case{"Rtx2080TiWrongVbios", sim::BoardKind::Rtx2080Ti, 0x12FA10DE, "90.02.17.40.89", Found::None},
        Case{"NoBoard", sim::BoardKind::None, 0x38971462, "", Found::None}),
    [](const auto& p) { return std::string(p.param.name); });

// The probe is exactly one six-byte read at 0xB1 followed by one write of the handshake bytes at
// 0xB2. After it the MCU reports itself unlocked.
TEST_F(BoardDetectionTest, McuProbeIsOneIdentificationReadAndOneHandshakeWrite) {
    sim::SimGpu& gpu = machine.AddGpu(0x100, "GPU");
    sim::AttachBoard(gpu, sim::BoardKind::Rtx3080TiMcu);
    ASSERT_EQ(KindOf(Detect()), Found::Mcu);
    // The handshake's value is the program's own choice; its place and length are what count.
    const auto hs = mcu::HandshakeBytes();
    traffic::ExpectTraffic(machine.Log(), {traffic::Rn(0x5A, 0xB1, 6), traffic::W(0x5A, 0xB2, {hs.begin(), hs.end()})});
    EXPECT_FALSE(Mcu(gpu).IsLocked());
}

// The second transfer, the handshake write, fails, so the PCI test decides. For 0x39981B4C the
// upper half is 0x3998, giving Direct; for 0x39961B4C the result is None.
TEST_F(BoardDetectionTest, FailedHandshakeLeavesTheDecisionToThePciTest) {
    for (std::uint32_t subsystem : {0x39981B4Cu, 0x39961B4Cu}) {
        sim::SimMachine fresh;
        // A fresh machine per pass keeps one pass's failure setting and log out of the next;
        // ReleaseGpus drops the GPU list built on the old one.
        machine = std::move(fresh);
        ReleaseGpus();
        sim::SimGpu& gpu = machine.AddGpu(0x100, "GPU");
        gpu.subsystemId = subsystem;
        sim::AttachBoard(gpu, sim::BoardKind::Rtx3080TiMcu);
        machine.FailTransferAt(2);
        const Found expected = subsystem >> 16 == 0x3998 ? Found::Direct : Found::None;
        EXPECT_EQ(KindOf(Detect()), expected) << std::hex << subsystem;
    }
}

// Poke replaces the six identification bytes, and none of these pairs at bytes 2 and 3 is
// accepted. Detection then reports nothing, makes no write at all and leaves the MCU locked.
TEST_F(BoardDetectionTest, IdentificationNeedsBothMarkerBytes) {
    struct Id {
        std::uint8_t byte2, byte3;
    };
    for (const Id id : {Id{0x2D, 0x04}, Id{0x2C, 0x03}, Id{0x00, 0x00}}) {
        sim::SimMachine fresh;
        machine = std::move(fresh);
        ReleaseGpus();
        sim::SimGpu& gpu = machine.AddGpu(0x100, "GPU");
        sim::AttachBoard(gpu, sim::BoardKind::Rtx3080TiMcu);
        Mcu(gpu).Poke(0xB1, {0x05, 0x10, id.byte2, id.byte3, 0x01, 0x07});
        EXPECT_EQ(KindOf(Detect()), Found::None);
        for (const sim::LogEntry& e : machine.Log().Entries()) EXPECT_NE(e.kind, sim::LogEntry::Kind::Write);
        EXPECT_TRUE(Mcu(gpu).IsLocked());
    }
}

// An index past the last GPU detects nothing. So does a GPU list whose NvAPI initialize failed.
// The log is never cleared here, so its being empty shows that neither call reached a board.
TEST_F(BoardDetectionTest, NotReadyListOrIndexBeyondItDetectsNothing) {
    sim::SimGpu& gpu = machine.AddGpu(0x100, "GPU");
    sim::AttachBoard(gpu, sim::BoardKind::Rtx3080TiMcu);
    EXPECT_FALSE(Detect(1));
    ReleaseGpus();
    machine.FailInitialize();
    EXPECT_FALSE(Detect(0));
    EXPECT_TRUE(machine.Log().Entries().empty());
}

// The second controller is created after the move to the other directory, yet it must share the
// store opened by the first detection. Activating each controller must log transfers for its own
// GPU only.
TEST_F(BoardDetectionTest, TwoBoardsGetTheirOwnControllersAndShareTheStore) {
    sim::AttachBoard(machine.AddGpu(0x100, "A"), sim::BoardKind::Rtx3080TiMcu);
    sim::SimGpu& second = machine.AddGpu(0x200, "B");
    second.subsystemId = 0x39981B4C;
    sim::AttachBoard(second, sim::BoardKind::Rtx3080TiDirect);
    auto first = CreateBoardController(0, Services());
    MoveToAnotherDirectory();
    auto other = CreateBoardController(1, Services());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other, nullptr);
    // Each on its own GPU: the first one's reads name GPU 0, the second one's GPU 1.
    for (std::uint32_t g : {0u, 1u}) {
        machine.Log().Clear();
        WantedSettings shown;
        bool automatic = false;
        (g == 0 ? first : other)->Activate(BoardOnPanel{panel, shown, automatic});
        ASSERT_FALSE(machine.Log().Entries().empty());
        for (const sim::LogEntry& e : machine.Log().Entries()) EXPECT_EQ(e.gpu, g);
    }

    // The second detection found the store the first one made: both save into one file.
    for (IVgaControl* controller : {first.get(), other.get()}) {
        // The file is deleted before each save, so its reappearance proves that this controller
        // wrote it, and wrote it in the first directory.
        fs::remove(atDetection_.Path() / "Profile.ini");
        WantedSettings shown;
        bool automatic = false;
        controller->Activate(BoardOnPanel{panel, shown, automatic});
        controller->SaveProfile(false);
        EXPECT_TRUE(fs::exists(atDetection_.Path() / "Profile.ini"));
        EXPECT_FALSE(fs::exists(later_.Path() / "Profile.ini"));
    }
}

}  // namespace
