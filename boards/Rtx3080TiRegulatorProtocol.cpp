/*
 * Drives the board straight at its NVVDD, FBVDD and MSVDD regulators. Read turns register contents
 * into item values, while SetPlan and HandBack return plans of steps for the caller to run on the
 * bus. DeviceOf picks the regulator: Auto and the NV items go to NVVDD, the MS items to MSVDD.
 * Bit-field settings go through Change, which reads a register, edits a copy of its bytes and
 * writes it back. Each step's failure rule decides whether a plan carries on after a failed read
 * or write.
 */
#include <functional>
#include <vector>

#include "boards/BoardIo.h"
#include "boards/RegulatorChip.h"
#include "boards/Rtx3080TiProtocol.h"
#include "boards/Rtx3080TiRegisters.h"

namespace {

using namespace rtx3080ti;
using namespace rtx3080ti::vr_map;
using namespace regulator_chip;

using board_io::HighByte;
using board_io::LowByte;
using board_io::Word;
using Bytes = std::vector<std::uint8_t>;
using OnFailure = Step::OnFailure;

// The regulator behind each setting. The switch has no default, so an item without a placement
// does not compile; a value outside the enumeration has no regulator at all.
std::optional<std::uint8_t> DeviceOf(Item item) {
    switch (item) {
        case Item::Auto:
        case Item::Nvvdd:
        case Item::NvFrequency:
        case Item::NvLoadline:
        case Item::NvOcp:
            return kNvvdd;
        case Item::Fbvdd:
            return kFbvdd;
        case Item::Msvdd:
        case Item::MsFrequency:
        case Item::MsLoadline:
        case Item::MsOcp:
            return kMsvdd;
        case Item::kCount:
            break;
    }
    return std::nullopt;
}

// Casting back keeps the promoted ~ to one byte, e.g. Without(0x20) is 0xDF.
constexpr auto Without(std::uint8_t bits) { return static_cast<std::uint8_t>(~bits); }

// Low byte first, e.g. 0x0163 goes out as {0x63, 0x01}.
RegisterWrite WordWrite(std::uint8_t device, std::uint8_t reg, std::int32_t value) {
    return {device, reg, {LowByte(value), HighByte(value)}};
}

// Reads a register of length bytes and writes back what change makes of it; change returns false
// to leave the register as it is. An unreadable register is skipped; a failed write ends the plan.
Step Change(std::uint8_t device, std::uint8_t reg, std::uint32_t length, std::function<bool(Bytes&)> change) {
    // Captures change by value, so the step can run after this call returns.
    return Step::ReadThenWrite(
        device, reg, length,
        [device, reg, change](const Bytes& read) -> std::vector<RegisterWrite> {
            // change edits a copy; the read bytes stay untouched.
            Bytes bytes = read;
            if (!change(bytes)) return {};
            return {RegisterWrite{device, reg, bytes}};
        },
        OnFailure::Continue, OnFailure::End);
}

// The limit is raised to 1.6 V before the code is written. A failed limit or code write ends the
// plan, so the mode is never switched to a code that was not written.
Plan VoltagePlan(std::uint8_t device, std::int32_t code) {
    // The new code is in place before the mode; a regulator that will not say its mode keeps it.
    return {Step::Write(WordWrite(device, kVoltageLimit, kLimitForFixed), OnFailure::End),
            Step::Write(WordWrite(device, kFixedVoltage, code), OnFailure::End),
            Change(device, kVoltageControl, kWordLength, [](Bytes& control) {
                // Sets both bits together, keeping the companion bit in step with the fixed bit.
                control[0] |= kFixedModeBit;
                control[1] |= kFixedModeCompanionBit;
                return true;
            })};
}

// FBVDD differs from the other rails. The mode is set first, and only if the regulator is not
// already fixed. No limit is written, and there is no companion bit.
Plan MemoryVoltagePlan(std::int32_t code) {
    return {Change(kFbvdd, kVoltageControl, kWordLength,
                   [](Bytes& control) {
                       if (control[0] & kFixedModeBit) return false;
                       control[0] |= kFixedModeBit;
                       return true;
                   }),
            Step::Write(WordWrite(kFbvdd, kFixedVoltage, code))};
}

// A failed frequency write ends the plan, so the commit byte is only sent after a frequency that
// went out.
Plan FrequencyPlan(std::uint8_t device, std::int32_t frequency) {
    return {Step::Write(WordWrite(device, kFrequency, frequency * kFrequencyWireScale), OnFailure::End),
            Step::Write({device, kFrequencyCommit, {kFrequencyCommitValue}})};
}

// The guard also keeps the step-table index in bounds: level 16 would index entry 4 of 4.
Plan LoadlinePlan(std::uint8_t device, std::int32_t level) {
    // The step table covers levels 0 to 15 only.
    if (level < 0 || level >= kLoadlineLevels) return {};
    // Level 6 on a byte of 0xF3 writes (0xF3 & 0xD0) | 6 = 0xD6, then step register 0x06 gets
    // kLoadlineSteps[6 / 4], which is 0x08.
    return {Change(device, kLoadline, kByteLength,
                   [level](Bytes& byte) {
                       byte[0] = static_cast<std::uint8_t>((byte[0] & kLoadlineKeptBits) |
                                                           (level & kLoadlineLevelMask));
                       return true;
                   }),
            Step::Write({device, kLoadlineStep, {kLoadlineSteps[level / kLevelsPerStep]}})};
}

// Three read-modify-writes, then the limit word: 355 when enabling, 675 when disabling. An
// unreadable register is skipped while the rest still go out.
Plan OcpPlan(std::uint8_t device, std::int32_t enable) {
    return {Change(device, kOcp, kWordLength,
                   [enable](Bytes& bytes) {
                       // Enabling with byte 1 at 0x7F gives (0x7F & 0x9F) | 0x20 = 0x3F.
                       bytes[1] = static_cast<std::uint8_t>((bytes[1] & Without(kOcpMask)) |
                                                            (enable > 0 ? kOcpEnabledBits : 0));
                       return true;
                   }),
            Change(device, kOcpCompanion, kWordLength,
                   [enable](Bytes& bytes) {
                       if (enable != 0) bytes[1] |= kOcpCompanionBit;
                       else bytes[1] &= Without(kOcpCompanionBit);
                       return true;
                   }),
            Change(device, kOcpMode, kWordLength,
                   [enable](Bytes& bytes) {
                       bytes[0] = static_cast<std::uint8_t>((bytes[0] & kOcpModeKeptBits) |
                                                            (enable > 0 ? kOcpModeEnabled : 0));
                       return true;
                   }),
            Step::Write(WordWrite(device, kOcpLimit, enable != 0 ? kOcpLimitEnabled : kOcpLimitDisabled))};
}

bool ReadWord(BoardBus& bus, std::uint8_t device, std::uint8_t reg, std::uint8_t (&bytes)[2]) {
    return bus.Read(device, reg, bytes, kWordLength);
}

// Returns none for any read that fails.
std::optional<std::int32_t> Read(BoardBus& bus, Item item) {
    const std::optional<std::uint8_t> placement = DeviceOf(item);
    if (!placement) return std::nullopt;
    const std::uint8_t device = *placement;
    std::uint8_t bytes[2] = {};
    switch (item) {
        case Item::Auto: {
            const std::optional<bool> fixed = ReadFixedMode(bus, device);
            if (!fixed) return std::nullopt;
            // A regulator not in fixed mode reads as Auto on (1).
            return *fixed ? 0 : 1;
        }
        case Item::Nvvdd:
        case Item::Fbvdd:
        case Item::Msvdd:
            // The top four bits of the measurement are status, not voltage.
            return ReadVoltage(bus, device, VoltageReport{0, kMeasuredHighMask});
        case Item::NvFrequency:
        case Item::MsFrequency:
            if (!ReadWord(bus, device, kFrequency, bytes)) return std::nullopt;
            // Undoes the scaling FrequencyPlan applies before writing.
            return Word(bytes[0], bytes[1]) / kFrequencyWireScale;
        case Item::NvLoadline:
        case Item::MsLoadline:
            if (!bus.Read(device, kLoadline, bytes, kByteLength)) return std::nullopt;
            // The level is the low four bits, the same field LoadlinePlan writes.
            return bytes[0] & kLoadlineLevelMask;
        case Item::NvOcp:
        case Item::MsOcp:
            if (!ReadWord(bus, device, kOcp, bytes)) return std::nullopt;
            // Either bit of 0x60 reads as enabled, though enabling sets only 0x20.
            return (bytes[1] & kOcpMask) != 0 ? 1 : 0;
        case Item::kCount:
            break;
    }
    return std::nullopt;
}

// Auto gets an empty plan; automatic control comes back only through HandBack.
Plan SetPlan(Item item, std::int32_t value) {
    const std::optional<std::uint8_t> placement = DeviceOf(item);
    if (!placement) return {};
    const std::uint8_t device = *placement;
    switch (item) {
        case Item::Nvvdd:
        case Item::Msvdd:
            return VoltagePlan(device, value);
        case Item::Fbvdd:
            return MemoryVoltagePlan(value);
        case Item::NvFrequency:
        case Item::MsFrequency:
            return FrequencyPlan(device, value);
        case Item::NvLoadline:
        case Item::MsLoadline:
            return LoadlinePlan(device, value);
        case Item::NvOcp:
        case Item::MsOcp:
            return OcpPlan(device, value);
        case Item::Auto:
        case Item::kCount:
            break;
    }
    return {};
}

// NVVDD or MSVDD, the two rails under automatic control; the family's defaults name no other.
Plan HandBack(Item rail) {
    // Any item other than Msvdd goes to the NVVDD regulator.
    const std::uint8_t device = rail == Item::Msvdd ? kMsvdd : kNvvdd;
    // This is the reverse of VoltagePlan's order. The mode bits are cleared first, then the limit
    // is lowered to 1.3 V. An unreadable control register is skipped, but the limit is still
    // written.
    return {Change(device, kVoltageControl, kWordLength,
                   [](Bytes& control) {
                       control[0] &= Without(kFixedModeBit);
                       control[1] &= Without(kFixedModeCompanionBit);
                       return true;
                   }),
            Step::Write(WordWrite(device, kVoltageLimit, kLimitForAutomatic), OnFailure::End)};
}

// This protocol needs no pause once the defaults are in.
Plan NothingAfterDefaults() { return {}; }

}  // namespace

namespace rtx3080ti {

// A constant object, built without runtime work, returned by reference on each call.
const BoardProtocol<Item>& RegulatorProtocol() {
    static constexpr BoardProtocol<Item> protocol{&Read, &SetPlan, &HandBack, &NothingAfterDefaults};
    return protocol;
}

}  // namespace rtx3080ti
