/*
 * Reads the RTX 3080 Ti profile section into stored and wanted settings and words a warning for
 * whatever in the file cannot be taken as written. ReadRtx3080TiProfile gets the settings from the
 * family's FromProfile and the table's Held. It then walks the same section's lines only to word
 * warnings, checking each line in turn for KEY=value shape, a known key, a first use of its key,
 * whole-number form and span, and stopping at the first check that fails. CardSections judges the
 * file's section headers once, when built; For then finds a card's section, and Empty adds a
 * warning its caller asks for.
 */
#include "boards/ProfileReader.h"

#include <cstdint>
#include <map>
#include <optional>

#include "gpu/PciBusIdText.h"
#include "profile/TextCodec.h"

namespace {

using rtx3080ti::Item;

// Whole numbers as people write them: an optional sign, then digits only.
bool IsWholeNumber(const std::wstring& text) {
    // One leading sign is skipped, so a text that is empty or only a sign fails at the next line;
    // "-12" passes, while "1.5" and "1e3" fail on a non-digit.
    std::size_t i = text.size() > 0 && (text[0] == L'+' || text[0] == L'-') ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < L'0' || text[i] > L'9') return false;
    return true;
}

std::wstring Number(long long value) {
    const std::string digits = std::to_string(value);
    return std::wstring(digits.begin(), digits.end());
}

// "256 (1.60000 V)", "1 (Level 1)", "1 (on)".
std::wstring ValueWithText(const ValueTraits& traits, std::int32_t value) {
    // A flag has no text function, as the Sync traits show, so on and off are given here; any
    // other kind without one leaves text empty and the bare figure comes back, "5" rather than "5
    // ()".
    const std::wstring text = traits.kind == ValueTraits::Kind::Flag ? (value != 0 ? L"on" : L"off")
                              : traits.text                         ? traits.text(value)
                                                                    : std::wstring();
    return Number(value) + (text.empty() ? L"" : L" (" + text + L")");
}

// The values an item takes as written: a flag and a switch take 0 and 1, levels and ranges their span.
std::pair<std::int32_t, std::int32_t> Span(const ValueTraits& traits) {
    // A flag or switch accepts only 0 and 1 here, though Held turns any non-zero into 1, so a
    // written 2 is warned as outside 0 to 1 and then 1 is named as used.
    switch (traits.kind) {
        case ValueTraits::Kind::Flag:
        case ValueTraits::Kind::Switch: return {0, 1};
        case ValueTraits::Kind::Levels:
        case ValueTraits::Kind::Range: return {traits.base, traits.top};
    }
    return {traits.base, traits.top};
}

// The Sync key is no table item, so these traits let it go through the same Held, Span and
// ValueWithText; with only kind and name set, Held makes any non-zero 1.
const ValueTraits& SyncTraits() {
    static const ValueTraits sync{ValueTraits::Kind::Flag, L"Sync"};
    return sync;
}

class Warnings {
public:
    Warnings(std::wstring file, std::vector<ProfileWarning>& out) : file_(std::move(file)), out_(out) {}

    void Add(const ProfileLine& line, const std::wstring& what) {
        // A line of 0 means the file's text gave none, so the place is the file name alone.
        const std::wstring where = line.line != 0 ? file_ + L":" + Number(static_cast<long long>(line.line)) : file_;
        const std::wstring written = line.keyed ? line.key + L"=" + line.value : L"\"" + line.value + L"\"";
        out_.push_back({file_, line.line, line.key, line.value, where + L": " + written + L" " + what});
    }

private:
    std::wstring file_;
    std::vector<ProfileWarning>& out_;
};

}  // namespace

Rtx3080TiProfile ReadRtx3080TiProfile(const ProfileStore& store, const std::wstring& sectionName) {
    Rtx3080TiProfile profile;
    profile.sectionName = sectionName;
    std::vector<ProfileLine> lines;
    // found keeps ReadLines' answer; with no lines, the loop below adds no warnings.
    profile.found = store.ReadLines(sectionName, lines);
    profile.section = ProfileStore::SectionOf(lines);
    profile.stored = Rtx3080TiFamily::FromProfile(profile.section);
    profile.wanted = Rtx3080TiFamily::Table().Held(profile.stored);
    profile.sync = Rtx3080TiFamily::SyncOf(profile.section);

    Warnings warn(store.Path(), profile.warnings);
    // Each key, as written, maps to the first line that gave it; the pointers stay valid because
    // lines does not change while the loop runs.
    std::map<std::wstring, const ProfileLine*, CodeUnitLess> first;
    for (const ProfileLine& line : lines) {
        if (!line.keyed) {
            warn.Add(line, L"is not KEY=value; the line is ignored");
            continue;
        }
        const std::optional<Item> item = Rtx3080TiFamily::ProfileItem(line.key);
        const bool sync = line.key == Rtx3080TiFamily::SyncKey();
        if (!item && !sync) {
            warn.Add(line, L"sets nothing: [" + sectionName + L"] has no key " + line.key + L"; the line is ignored");
            continue;
        }
        // emplace leaves an existing entry as it was, so on a repeat earlier points at the first
        // line, the one whose value the settings took.
        const auto [earlier, isFirst] = first.emplace(line.key, &line);
        if (!isFirst) {
            const ProfileLine& used = *earlier->second;
            warn.Add(line, L"repeats " + line.key +
                               (used.line != 0 ? L" of line " + Number(static_cast<long long>(used.line)) : L"") +
                               L"; the first, " + used.value + L", is used and this line ignored");
            continue;
        }
        const ValueTraits& traits = item ? Rtx3080TiFamily::Table().Of(*item).value : SyncTraits();
        // As Load takes it: the store's number, then as the item holds it.
        const auto value = static_cast<std::int32_t>(ProfileStore::Number(line.value));
        // held is what the warning names as used: for a range of 0 to 255, a written 300 gives
        // held 255 and the text "lies outside 0 to 255; 255 is used", each figure followed by its
        // item's text.
        const std::int32_t held = traits.Held(value);
        const auto [low, high] = Span(traits);
        // A value that is not a whole number gets only this warning, and its span is not checked.
        if (!IsWholeNumber(line.value)) {
            warn.Add(line, L"is not a whole number; " + ValueWithText(traits, held) + L" is used");
        } else if (value < low || value > high) {
            warn.Add(line, L"lies outside " + ValueWithText(traits, low) + L" to " + ValueWithText(traits, high) +
                               L"; " + ValueWithText(traits, held) + L" is used");
        }
    }
    return profile;
}

namespace {

wchar_t FoldAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Section names compare as reads compare them: ASCII letters in either case.
bool SameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// Empty ids are skipped with no stray separator: {"", "a", "b"} gives "a, b".
std::wstring Joined(const std::vector<std::wstring>& ids) {
    std::wstring text;
    for (const std::wstring& id : ids)
        if (!id.empty()) text += (text.empty() ? L"" : L", ") + id;
    return text;
}

}  // namespace

CardSections::CardSections(const ProfileStore& store, const std::wstring& familySection,
                           const std::vector<std::wstring>& machineBusIds)
    : file_(store.Path()), familySection_(familySection) {
    // A card section's name must be longer than the prefix and start with it: with family "F", "[f
    // 01:00.0]" is a card section, while "[F ]" is neither, being no longer than the prefix and
    // unequal to the family's name.
    const std::wstring prefix = familySection + L" ";
    // This holds every family or card header met so far, rejected ones included, so of two headers
    // with the same name the later one is warned and skipped.
    std::vector<profile::SectionHeader> seen;
    for (const profile::SectionHeader& header : store.SectionHeaders()) {
        const bool family = SameName(header.name, familySection);
        const bool card = header.name.size() > prefix.size() && SameName(header.name.substr(0, prefix.size()), prefix);
        if (!family && !card) continue;
        const std::wstring where = file_ + L":" + profile::DecimalText(header.line) + L": [" + header.name + L"] ";
        const auto warn = [&](const std::wstring& what) {
            warnings_.push_back({file_, header.line, L"", L"", where + what});
        };
        bool repeated = false;
        for (const profile::SectionHeader& earlier : seen)
            if (SameName(earlier.name, header.name)) {
                warn(L"repeats the section of line " + profile::DecimalText(earlier.line) + L"; it is never read");
                repeated = true;
                break;
            }
        seen.push_back(header);
        if (repeated || family) continue;
        // From here on, the bus id is compared as NormalizedPciBusId returns it, not as the header
        // spells it.
        const std::optional<std::wstring> id = NormalizedPciBusId(header.name.substr(prefix.size()));
        if (!id) {
            warn(L"names no PCI bus id such as 0000:01:00.0; it is not used");
            continue;
        }
        const Card* same = nullptr;
        for (const Card& c : cards_)
            if (c.busId == *id) same = &c;
        if (same) {
            warn(L"names the card of [" + same->sectionName + L"] on line " + profile::DecimalText(same->line) +
                 L" again; it is not used");
            continue;
        }
        bool present = false;
        for (const std::wstring& busId : machineBusIds) present = present || busId == *id;
        if (!present) {
            const std::wstring here = Joined(machineBusIds);
            warn(L"names no GPU of this machine" + (here.empty() ? L"" : L" (its GPUs are " + here + L")") +
                 L"; it is not used");
            continue;
        }
        cards_.push_back({*id, header.name, header.line});
    }
}

// A linear search by exact bus id; the name returned is spelled as in the file, and its case may
// differ from familySection's.
std::optional<std::wstring> CardSections::For(const std::wstring& busId) const {
    for (const Card& card : cards_)
        if (card.busId == busId) return card.sectionName;
    return std::nullopt;
}

// The name is matched exactly, as For returned it; a name that no kept card has adds nothing, and
// each call adds its warning again.
void CardSections::Empty(const std::wstring& sectionName) {
    for (const Card& card : cards_)
        if (card.sectionName == sectionName)
            warnings_.push_back({file_, card.line, L"", L"",
                                 file_ + L":" + profile::DecimalText(card.line) + L": [" + sectionName +
                                     L"] holds no KEY=value line; its card takes [" + familySection_ + L"]"});
}
