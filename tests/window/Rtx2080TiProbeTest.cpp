// Recognising the RTX 2080 Ti board by the GPU's PCI subsystem ID and, for the reference
// subsystem, its VBIOS version; and the operations this board does not have.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "Rtx2080TiFixture.h"

namespace rtx2080ti_test {
namespace {

// One row of the probe table: what the simulated GPU answers to the PCI subsystem query and to the
// VBIOS query (nullopt making that query fail), and whether the probe must recognise the board
// from those answers.
struct ProbeCase {
    const char* name;
    std::optional<std::uint32_t> subsystem;  // nullopt: the PCI query fails
    std::optional<std::string> vbios;        // nullopt: the VBIOS query fails
    bool detected;
};

// The upper half 0x2589 alone recognises the retail board, whatever the lower half or VBIOS holds.
// The reference subsystem 0x12FA10DE needs all 32 bits and the VBIOS string exactly, so a trailing
// space, a dropped digit, an empty string or a failed VBIOS query each rule it out.
const ProbeCase kProbeCases[] = {
    {"RetailBoard", 0x25891462, std::nullopt, true},
    {"AnyVendorHalf", 0x2589FFFF, std::nullopt, true},
    {"ZeroVendorHalf", 0x25890000, std::nullopt, true},
    {"RetailBoardIgnoresVbios", 0x25891462, "00.00.00.00.00", true},
    {"ReferenceWithItsVbios", 0x12FA10DE, "90.02.17.40.88", true},
    {"ReferenceWithOtherVbios", 0x12FA10DE, "90.02.17.40.89", false},
    {"ReferenceWithLongerVbios", 0x12FA10DE, "90.02.17.40.88 ", false},
    {"ReferenceWithShorterVbios", 0x12FA10DE, "90.02.17.40.8", false},
    {"ReferenceWithEmptyVbios", 0x12FA10DE, "", false},
    {"ReferenceVbiosQueryFails", 0x12FA10DE, std::nullopt, false},
    {"ReferenceDeviceOtherVendor", 0x12FA1462, "90.02.17.40.88", false},
    {"ReferenceVendorOtherDevice", 0x12FB10DE, "90.02.17.40.88", false},
    {"VendorHalfMatchesOnly", 0x14622589, std::nullopt, false},
    {"NeighbourDevice", 0x258A1462, std::nullopt, false},
    {"Rtx3080TiBoard", 0x39981462, std::nullopt, false},
    {"ZeroSubsystem", 0x00000000, std::nullopt, false},
    {"PciQueryFails", std::nullopt, "90.02.17.40.88", false},
};

// Makes gtest print a failing case by its name rather than as the struct's raw bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class Rtx2080TiProbe : public Rtx2080TiTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Rtx2080TiProbe, DecidesFromSubsystemAndVbiosWithoutI2c) {
    const ProbeCase& c = GetParam();
    sim::SimGpu& gpu = AddBoard();
    gpu.subsystemId = c.subsystem;
    gpu.vbios = c.vbios;
    // The identity is read here, before the call count is taken, so any NVAPI call made by the
    // probe itself fails the check below; a transfer count of zero means the probe never used I2C.
    const GpuIdentity identity = IdentityOf(Gpus(), 0);
    const std::uint32_t before = machine.NvApiCalls();

    EXPECT_EQ(ProbeOf(identity), c.detected);
    EXPECT_EQ(machine.NvApiCalls(), before) << "the probe decides from what was read of the GPU before";
    EXPECT_EQ(machine.TransferCount(), 0u);
}

// Each instance is named after its case, so every name in the table must be unique and a valid
// test name.
INSTANTIATE_TEST_SUITE_P(Cases, Rtx2080TiProbe, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& param) { return std::string(param.param.name); });

// The board sits on handle 0x2000 and the other GPU on 0x1000, added second. Handle order puts
// 0x1000 first, so index 0 is the 0x3998 board (not detected) and index 1 is the board.
TEST_F(Rtx2080TiTest, ProbeUsesTheGpuAtItsIndexInHandleOrder) {
    AddBoard(0x2000, 0x25891462);
    machine.AddGpu(0x1000, "other").subsystemId = 0x39981462;

    EXPECT_FALSE(Probe(0));
    EXPECT_TRUE(Probe(1));
}

TEST_F(Rtx2080TiTest, ProbeOfAnIndexBeyondTheListAsksNvApiNothing) {
    AddBoard();
    // Building the GPU list first keeps its NVAPI calls out of the count taken below, so only the
    // probe's own calls are measured.
    Gpus();
    const std::uint32_t before = machine.NvApiCalls();

    EXPECT_FALSE(Probe(1));
    EXPECT_EQ(machine.NvApiCalls(), before);
}

TEST_F(Rtx2080TiTest, ProbeWithoutNvApiIsNotDetected) {
    AddBoard();
    // With NVAPI failing to initialise, the probe reports no board instead of failing, and it
    // reaches no transfer.
    machine.FailInitialize();

    EXPECT_FALSE(Probe(0));
    EXPECT_EQ(machine.TransferCount(), 0u);
}

// Family 1 has no profile and no timer work: the save and the tick leave the panel as it was, and
// the transfer count stays at the activation's reads.
TEST_F(Rtx2080TiTest, FamilyOneWithoutProfilesOrTimerWork) {
    auto controller = Activated();
    const std::wstring before = PanelDump(panel);

    EXPECT_EQ(controller->GetFamily(), 1);
    EXPECT_FALSE(controller->LoadProfile());
    controller->SaveProfile(panel.IsChecked(ctl::kSync));
    controller->OnTimerTick();

    EXPECT_EQ(PanelDump(panel), before);
    EXPECT_EQ(machine.TransferCount(), kRefreshReads);  // the activation's reads, nothing since
    EXPECT_TRUE(machine.Log().Entries().empty());
}

}  // namespace
}  // namespace rtx2080ti_test
