/*
 * Holds the table of board types and runs detection through it. For each type in order, a bus is
 * opened on the type's port and the probe decides; the first match makes the board on that same
 * bus. Two probes decide from the PCI subsystem identity alone, and the MCU probe talks to the
 * board. ReadShown reads every item and describes the values through the family's table.
 */
#include "boards/BoardTypes.h"

#include "boards/BoardIo.h"
#include "boards/Rtx2080TiProtocol.h"
#include "boards/Rtx2080TiRegisters.h"
#include "boards/Rtx3080TiProtocol.h"
#include "boards/Rtx3080TiRegisters.h"

namespace {

bool SubsystemDeviceIs(const GpuIdentity& gpu, std::uint32_t device) {
    // An unknown subsystem ID never matches.
    return gpu.subsystemId && board_io::SubsystemDevice(*gpu.subsystemId) == device;
}

// The MCU identifies itself, then takes the handshake.
bool ProbeMcu(const GpuIdentity&, BoardBus& bus) { return rtx3080ti::ProbeMcu(bus); }

// The GPU's PCI subsystem device ID marks the board. No I2C traffic.
bool ProbeRegulators(const GpuIdentity& gpu, BoardBus&) { return SubsystemDeviceIs(gpu, rtx3080ti::kSubsystemDevice); }

// The subsystem device ID, or NVIDIA's reference subsystem with the reference VBIOS. No I2C traffic.
bool ProbeRtx2080Ti(const GpuIdentity& gpu, BoardBus&) {
    namespace rb = rtx2080ti;
    if (SubsystemDeviceIs(gpu, rb::kSubsystemDevice)) return true;
    // Both values must be present and equal; an empty optional compares unequal.
    return gpu.subsystemId == rb::kReferenceSubsystem && gpu.vbiosVersion == rb::kReferenceVbios;
}

AnyBoard MakeMcuBoard(std::unique_ptr<BoardBus> bus) {
    return std::make_unique<rtx3080ti::Board>(std::move(bus), rtx3080ti::McuProtocol());
}

AnyBoard MakeRegulatorBoard(std::unique_ptr<BoardBus> bus) {
    return std::make_unique<rtx3080ti::Board>(std::move(bus), rtx3080ti::RegulatorProtocol());
}

AnyBoard Make2080Ti(std::unique_ptr<BoardBus> bus) {
    return std::make_unique<rtx2080ti::Board>(std::move(bus), rtx2080ti::Protocol());
}

}  // namespace

const std::vector<BoardType>& BoardTypes() {
    // Built once on first call and never changed, so the FoundBoard::type pointers into it stay
    // valid. The MCU entry comes before the regulators entry, which would also match that board.
    static const std::vector<BoardType> types = {
        {L"RTX 3080 Ti through its MCU", rtx3080ti::kPort, &ProbeMcu, &MakeMcuBoard},
        {L"RTX 3080 Ti at its regulators", rtx3080ti::kPort, &ProbeRegulators, &MakeRegulatorBoard},
        {L"RTX 2080 Ti", rtx2080ti::kPort, &ProbeRtx2080Ti, &Make2080Ti},
    };
    return types;
}

std::optional<FoundBoard> DetectBoard(const GpuIdentity& gpu, const BusOpener& openBus) {
    for (const BoardType& type : BoardTypes()) {
        // Each type gets a new bus. A failed probe's bus is dropped, and the matching one moves
        // into the board.
        std::unique_ptr<BoardBus> bus = openBus(type.port);
        if (type.probe(gpu, *bus)) return FoundBoard{&type, type.make(std::move(bus))};
    }
    return std::nullopt;
}

std::vector<ShownSetting> ReadShown(const AnyBoard& board) {
    return std::visit(
        [](const auto& typed) {
            using Family = typename std::decay_t<decltype(*typed)>::FamilyType;
            return Describe(Family::Table(), typed->ReadAll());
        },
        board);
}
