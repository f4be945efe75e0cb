/*
 * Reads a regulator's mode and rail voltage over the board bus, giving none whenever a read fails.
 */
#include "boards/RegulatorChip.h"

#include <array>

#include "boards/BoardIo.h"

namespace regulator_chip {

std::optional<bool> ReadFixedMode(BoardBus& bus, std::uint8_t device) {
    std::array<std::uint8_t, kWordLength> control{};
    if (!bus.Read(device, kVoltageControl, control.data(), kWordLength)) return std::nullopt;
    // The fixed-mode bit of byte 0 alone decides; byte 1 is read but not used.
    return (control[0] & kFixedModeBit) != 0;
}

std::optional<std::int32_t> ReadVoltage(BoardBus& bus, std::uint8_t device, VoltageReport report) {
    const std::optional<bool> fixed = ReadFixedMode(bus, device);
    if (!fixed) return std::nullopt;
    std::array<std::uint8_t, kWordLength> bytes{};
    if (*fixed) {
        if (!bus.Read(device, kFixedVoltage, bytes.data(), kWordLength)) return std::nullopt;
        return static_cast<std::int32_t>(board_io::Word(bytes[0], bytes[1]) + report.fixedBias);
    }
    if (!bus.Read(device, kMeasuredVoltage, bytes.data(), kWordLength)) return std::nullopt;
    // The mask drops the high-byte bits that are not millivolts, before the word is built and
    // turned into a code.
    return board_io::MillivoltsToCode(
        board_io::Word(bytes[0], static_cast<std::uint8_t>(bytes[1] & report.measuredHighMask)));
}

}  // namespace regulator_chip
