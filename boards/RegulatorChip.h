#pragma once
// The voltage regulator chip both boards carry (the RTX 2080 Ti's NVVDD and FBVDD, the RTX 3080
// Ti's three rails): the registers its two drivers share, and how it reports a rail's voltage.
#include <cstdint>
#include <optional>

#include "model/BoardBus.h"

namespace regulator_chip {

// Byte 0 bit 4: the output follows the fixed value in kFixedVoltage.
constexpr std::uint8_t kVoltageControl = 0xE1;
constexpr std::uint8_t kFixedModeBit = 0x10;
constexpr std::uint8_t kFixedVoltage = 0x21;     // a voltage code
constexpr std::uint8_t kMeasuredVoltage = 0x8B;  // millivolts
constexpr std::uint8_t kVoltageLimit = 0x24;     // a voltage code
constexpr std::uint8_t kFrequency = 0xBD;        // 10 kHz units
constexpr int kFrequencyWireScale = 10;          // the items' 100 kHz units to the wire's
constexpr std::uint8_t kFrequencyCommit = 0x05;
constexpr std::uint8_t kLoadline = 0x1E;
constexpr std::uint32_t kWordLength = 2;
constexpr std::uint32_t kByteLength = 1;

// How a board's regulators report: a code the fixed register holds below the true one, and which
// bits of the measurement's high byte are millivolts.
struct VoltageReport {
    unsigned fixedBias = 0;
    std::uint8_t measuredHighMask = 0xFF;
};

// Whether the regulator holds a fixed voltage; none when the control word cannot be read.
std::optional<bool> ReadFixedMode(BoardBus& bus, std::uint8_t device);
// The rail's voltage code: the fixed code in fixed mode, else the measurement rounded down to a code.
std::optional<std::int32_t> ReadVoltage(BoardBus& bus, std::uint8_t device, VoltageReport report);

}  // namespace regulator_chip
