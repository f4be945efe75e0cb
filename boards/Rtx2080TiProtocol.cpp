/*
 * Turns RTX 2080 Ti items into bus reads and write plans. Read decodes each item from its
 * register: offsets from one sign-and-magnitude byte, and the loadline by looking its code up in
 * the level table. SetPlan builds a Plan of Steps for one item, most of them chained so that a
 * failed write ends the plan. HandBack returns NVVDD to automatic control. Protocol bundles these
 * with an empty after-defaults plan into one static table.
 */
#include "boards/Rtx2080TiProtocol.h"

#include <algorithm>
#include <array>
#include <vector>

#include "boards/BoardIo.h"
#include "boards/RegulatorChip.h"
#include "boards/Rtx2080TiRegisters.h"

namespace {

namespace rb = rtx2080ti;
namespace vr = rtx2080ti::vr;
namespace ofs = rtx2080ti::offset;
namespace chip = regulator_chip;
using rtx2080ti::Item;
using Bytes = std::vector<std::uint8_t>;
using OnFailure = Step::OnFailure;

// The sign bit and magnitude are separate, so a negative zero reads as 0 like a positive one.
std::int32_t DecodeOffset(std::uint8_t byte) {
    const int magnitude = byte & ofs::kMagnitudeMask;
    return (byte & ofs::kNegative) != 0 ? -magnitude : magnitude;
}

// The magnitude is clamped to the mask, and 0 encodes as positive zero: -5 becomes magnitude 5
// with the sign bit set.
std::uint8_t EncodeOffset(std::int32_t offset) {
    // Callers pass offsets from the items' ranges, far inside seven bits.
    const int magnitude = std::min(offset < 0 ? -offset : offset, static_cast<int>(ofs::kMagnitudeMask));
    const auto byte = static_cast<std::uint8_t>(magnitude);
    return offset < 0 ? static_cast<std::uint8_t>(byte | ofs::kNegative) : byte;
}

// An exact table code gives its level, so level 0 is returned only for its own exact code.
std::int32_t LevelOf(std::uint8_t code) {
    for (int level = 0; level < rb::kLoadlineLevels; ++level)
        if (rb::kLoadlineTable[static_cast<std::size_t>(level)].loadline == code) return level;
    // A code the table lacks reads as the first level (never 0) that reaches as far in its low bits.
    const int wanted = code & rb::kLoadlineCodeMask;
    for (int level = 1; level < rb::kLoadlineLevels; ++level)
        if ((rb::kLoadlineTable[static_cast<std::size_t>(level)].loadline & rb::kLoadlineCodeMask) >= wanted)
            return level;
    return rb::kLoadlineLevels - 1;  // not reached: the top level's low bits are all set
}

// Each write of a sequence only when the one before it succeeded.
Step Then(std::uint8_t device, std::uint8_t reg, Bytes bytes) {
    return Step::Write({device, reg, std::move(bytes)}, OnFailure::End);
}
// Low byte first.
Step ThenWord(std::uint8_t device, std::uint8_t reg, unsigned value) {
    return Then(device, reg, {board_io::LowByte(value), board_io::HighByte(value)});
}
Step ThenPair(std::uint8_t device, std::uint8_t reg, const rb::Bytes2& bytes) {
    return Then(device, reg, {bytes[0], bytes[1]});
}

// Five chained writes: start the sequence, park the fixed register at the parking code, switch
// control to fixed, set the limit, and write the wanted code last, which happens only when all
// four before it succeeded.
Plan VoltagePlan(std::int32_t code) {
    const std::uint8_t d = rb::kNvvddRegulator;
    return {ThenWord(d, vr::kSequenceTrim, vr::kSequenceStart), ThenWord(d, chip::kFixedVoltage, vr::kParkingCode),
            ThenPair(d, chip::kVoltageControl, vr::kControlFixed), ThenWord(d, chip::kVoltageLimit, vr::kLimitFixed),
            ThenWord(d, chip::kFixedVoltage, static_cast<unsigned>(code))};
}

Plan MemoryVoltagePlan(std::int32_t code) {
    const std::uint8_t d = rb::kFbvddRegulator;
    // An unreadable control word does not stop the voltage write; a refused mode change does.
    return {Step::ReadThenWrite(
                d, chip::kVoltageControl, chip::kWordLength,
                [d](const Bytes& control) -> std::vector<RegisterWrite> {
                    // An already fixed regulator gets no write at all; otherwise the fixed-mode
                    // bit is set in byte 0, and byte 1 is written back unchanged.
                    if ((control[0] & chip::kFixedModeBit) != 0) return {};
                    return {{d, chip::kVoltageControl, {static_cast<std::uint8_t>(control[0] | chip::kFixedModeBit), control[1]}}};
                },
                OnFailure::Continue, OnFailure::End),
            ThenWord(d, chip::kFixedVoltage, static_cast<unsigned>(code) - vr::kFbvddBias)};
}

// Step 5 goes out as the word 50, followed by an empty write to the commit register; reading back,
// FrequencyOf divides by 10, so a word of 50 reads as 5, and so does 57.
Plan FrequencyPlan(std::int32_t step) {
    const std::uint8_t d = rb::kNvvddRegulator;
    return {ThenWord(d, chip::kFrequency, static_cast<unsigned>(step * chip::kFrequencyWireScale)),
            Then(d, chip::kFrequencyCommit, {})};
}

Plan OffsetPlan(std::uint8_t reg, std::int32_t offset) {
    const std::uint8_t target = EncodeOffset(offset);
    // The current byte is read first; a failed read or a failed write ends the plan.
    return {Step::ReadThenWrite(
        rb::kOffsetDevice, reg, chip::kByteLength,
        [reg, target](const Bytes& current) {
            // The device will not flip the sign of a stored offset in one write: pass through both zeros.
            const bool targetNegative = (target & ofs::kNegative) != 0;
            const bool currentNegative = (current[0] & ofs::kNegative) != 0;
            std::vector<RegisterWrite> writes;
            // From current +2 to target -3 the writes are positive zero, negative zero, then -3;
            // when the signs already agree only the target is written, and a target of 0 counts as
            // positive.
            if (targetNegative && !currentNegative) {
                writes.push_back({rb::kOffsetDevice, reg, {ofs::kPositiveZero}});
                writes.push_back({rb::kOffsetDevice, reg, {ofs::kNegativeZero}});
            } else if (!targetNegative && currentNegative) {
                writes.push_back({rb::kOffsetDevice, reg, {ofs::kNegativeZero}});
                writes.push_back({rb::kOffsetDevice, reg, {ofs::kPositiveZero}});
            }
            writes.push_back({rb::kOffsetDevice, reg, {target}});
            return writes;
        },
        OnFailure::End, OnFailure::End)};
}

Plan LoadlinePlan(std::int32_t level) {
    // A level outside the table gives an empty plan, so nothing is written.
    if (level < 0 || level >= rb::kLoadlineLevels) return {};
    const rb::LoadlineCodes& codes = rb::kLoadlineTable[static_cast<std::size_t>(level)];
    const std::uint8_t d = rb::kNvvddRegulator;
    // Four chained writes from the level's table row; the trim word's low byte is the same for
    // every level.
    return {Then(d, vr::kLoadlineEnable, {codes.enable}), Then(d, chip::kLoadline, {codes.loadline}),
            Then(d, vr::kSequenceTrim, {rb::kLoadlineTrimLow, codes.trimHigh}),
            Then(d, vr::kLoadlineSecond, {codes.second})};
}

Plan OcpPlan(bool enable) {
    const std::uint8_t d = rb::kNvvddRegulator;
    // The second write lands in the LN2 mode register, so a later LN2 write decides what that
    // register finally holds.
    return {ThenPair(d, vr::kOcp, enable ? vr::kOcpEnabled : vr::kOcpDisabled),
            ThenPair(d, vr::kLn2Mode, enable ? vr::kOcpModeEnable : vr::kOcpModeDisable),
            ThenPair(d, vr::kOcpLimit, enable ? vr::kOcpLimitEnable : vr::kOcpLimitDisable)};
}

std::int32_t FrequencyOf(std::uint8_t low, std::uint8_t high) {
    return board_io::Word(low, high) / chip::kFrequencyWireScale;
}
// Only the exact on pair reads as 1; any other pair reads 0, and OcpOf does the same with the
// enabled pair.
std::int32_t Ln2Of(std::uint8_t low, std::uint8_t high) { return rb::Bytes2{low, high} == vr::kLn2On ? 1 : 0; }
std::int32_t OcpOf(std::uint8_t low, std::uint8_t high) { return rb::Bytes2{low, high} == vr::kOcpEnabled ? 1 : 0; }

// FBVDD's fixed register holds the code less a bias; the measurement is all millivolts.
std::optional<std::int32_t> ReadVoltage(BoardBus& bus, std::uint8_t device) {
    const unsigned bias = device == rb::kFbvddRegulator ? vr::kFbvddBias : 0u;
    return chip::ReadVoltage(bus, device, chip::VoltageReport{bias, 0xFF});
}

std::optional<std::int32_t> ReadOffset(BoardBus& bus, std::uint8_t reg) {
    std::uint8_t byte = 0;
    if (!bus.Read(rb::kOffsetDevice, reg, &byte, chip::kByteLength)) return std::nullopt;
    return DecodeOffset(byte);
}

std::optional<std::int32_t> ReadWordItem(BoardBus& bus, std::uint8_t reg, std::int32_t (*decode)(std::uint8_t, std::uint8_t)) {
    std::array<std::uint8_t, 2> bytes{};
    if (!bus.Read(rb::kNvvddRegulator, reg, bytes.data(), chip::kWordLength)) return std::nullopt;
    return decode(bytes[0], bytes[1]);
}

std::optional<std::int32_t> Read(BoardBus& bus, Item item) {
    switch (item) {
        case Item::Auto:
            // Auto is the inverse of fixed mode: a fixed regulator reads 0, any other reads 1.
            if (const std::optional<bool> fixed = chip::ReadFixedMode(bus, rb::kNvvddRegulator)) return *fixed ? 0 : 1;
            return std::nullopt;
        case Item::Nvvdd:
            return ReadVoltage(bus, rb::kNvvddRegulator);
        case Item::Fbvdd:
            return ReadVoltage(bus, rb::kFbvddRegulator);
        case Item::Pexvdd:
            return ReadOffset(bus, ofs::kRailPexvdd);
        case Item::Rail1v8:
            return ReadOffset(bus, ofs::kRail1v8);
        case Item::Frequency:
            return ReadWordItem(bus, chip::kFrequency, &FrequencyOf);
        case Item::Ln2:
            return ReadWordItem(bus, vr::kLn2Mode, &Ln2Of);
        case Item::Ocp:
            return ReadWordItem(bus, vr::kOcp, &OcpOf);
        case Item::Loadline: {
            std::uint8_t code = 0;
            if (!bus.Read(rb::kNvvddRegulator, chip::kLoadline, &code, chip::kByteLength)) return std::nullopt;
            return LevelOf(code);
        }
        case Item::kCount:
            break;
    }
    // Reached only for kCount.
    return std::nullopt;
}

Plan SetPlan(Item item, std::int32_t value) {
    switch (item) {
        case Item::Nvvdd:
            return VoltagePlan(value);
        case Item::Fbvdd:
            return MemoryVoltagePlan(value);
        case Item::Pexvdd:
            return OffsetPlan(ofs::kRailPexvdd, value);
        case Item::Rail1v8:
            return OffsetPlan(ofs::kRail1v8, value);
        case Item::Frequency:
            return FrequencyPlan(value);
        case Item::Loadline:
            return LoadlinePlan(value);
        case Item::Ocp:
            return OcpPlan(value != 0);
        case Item::Ln2: {
            // Only 1 selects the on pair and any other value writes the off pair, as a single
            // Write step not built with Then.
            const rb::Bytes2& bytes = value == 1 ? vr::kLn2On : vr::kLn2Off;
            return {Step::Write({rb::kNvvddRegulator, vr::kLn2Mode, {bytes[0], bytes[1]}})};
        }
        // An empty plan writes nothing; NVVDD goes back to automatic control through HandBack.
        case Item::Auto:
        case Item::kCount:
            break;
    }
    return {};
}

// NVVDD, the one rail under automatic control.
Plan HandBack(Item) {
    // Begins as VoltagePlan does, with the sequence start and the parking code, then sets the
    // automatic limit and switches control last, each write made only after the one before it
    // succeeded.
    const std::uint8_t d = rb::kNvvddRegulator;
    return {ThenWord(d, vr::kSequenceTrim, vr::kSequenceStart), ThenWord(d, chip::kFixedVoltage, vr::kParkingCode),
            ThenWord(d, chip::kVoltageLimit, vr::kLimitAutomatic), ThenPair(d, chip::kVoltageControl, vr::kControlAutomatic)};
}

Plan NothingAfterDefaults() { return {}; }

}  // namespace

namespace rtx2080ti {

const BoardProtocol<Item>& Protocol() {
    // Built once as a static constant, holding Read, SetPlan, HandBack and the empty
    // after-defaults plan, in that order.
    static constexpr BoardProtocol<Item> protocol{&Read, &SetPlan, &HandBack, &NothingAfterDefaults};
    return protocol;
}

}  // namespace rtx2080ti
