/*
 * Builds a JSON document as a tree of values and writes it as indented text. Each scalar gets its
 * final text when it is constructed: numbers through the JSON library's to_chars, strings escaped
 * to ASCII. Writing therefore only copies that text. Arrays keep items in the order they were
 * pushed, and objects keep members sorted by name through a binary search on each lookup. Text
 * starts the recursive Write at indent zero, and each level adds two spaces.
 */
#include "app/JsonValue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/detail/conversions/to_chars.hpp>

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnitEscape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

// The code point that starts at `at`, moving `at` past it; nothing for bytes that are not UTF-8
// (overlong forms, surrogates and values past U+10FFFF included), past which `at` moves one byte.
bool NextCodePoint(const std::string& text, std::size_t& at, std::uint32_t& code) {
    // The cast through unsigned char keeps bytes 0x80 and above positive where char is signed.
    const auto byte = [&text](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
    const std::uint32_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead < 0x80) {
        code = lead;
        ++at;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Leads 0xC0 and 0xC1 are never accepted because they can only start overlong forms.
        // `lowest` catches the other overlongs after decoding: E0 80 80 decodes to 0, which is
        // below 0x800.
        length = 2, lowest = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, lowest = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, lowest = 0x10000, code = lead & 0x07;
    } else {
        ++at;
        return false;
    }
    // A sequence cut off by the end of the text fails. `at` still moves one byte, so the loop in
    // AppendString always advances.
    if (at + length > text.size()) {
        ++at;
        return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint32_t next = byte(at + i);
        // Every continuation byte must be 10xxxxxx. On a mismatch only the lead is skipped, so the
        // next byte is tried as a fresh start.
        if ((next & 0xC0) != 0x80) {
            ++at;
            return false;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // An F4 lead can still decode past the limit, as F4 90 80 80 gives 0x110000. ED leads reach
    // the surrogate range. Both fail here.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++at;
        return false;
    }
    at += length;
    return true;
}

void AppendString(std::string& out, const std::string& text) {
    out.push_back('"');
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code = 0;
        // Each byte that starts no valid sequence becomes its own U+FFFD, so three stray bytes
        // give three replacement characters.
        if (!NextCodePoint(text, at, code)) code = 0xFFFD;
        switch (code) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (code >= 0x20 && code < 0x7F) {
                    out.push_back(static_cast<char>(code));
                } else if (code <= 0xFFFF) {
                    AppendUnitEscape(out, code);
                } else {
                    // Code points past U+FFFF become a UTF-16 pair. U+1F600 minus 0x10000 is
                    // 0xF600, and 0xF600 >> 10 is 0x3D, giving D83D. The low ten bits are 0x200,
                    // giving DE00.
                    AppendUnitEscape(out, 0xD800 + ((code - 0x10000) >> 10));
                    AppendUnitEscape(out, 0xDC00 + (code & 0x3FF));
                }
        }
    }
    out.push_back('"');
}

// The JSON library's own shortest digits that read back as the same double, so a figure reads
// exactly as it did when the library wrote the whole document.
std::string RealText(double value) {
    // NaN and the infinities have no JSON form.
    if (!std::isfinite(value)) return "null";
    std::array<char, 64> digits{};
    // to_chars writes no terminator; the returned end marks how far it wrote.
    char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    return std::string(digits.data(), end);
}

}  // namespace

JsonValue::JsonValue(double value) : kind_(Kind::Scalar), text_(RealText(value)) {}

// text_ holds the quotes and escapes, ready to copy.
JsonValue::JsonValue(const std::string& text) : kind_(Kind::Scalar) { AppendString(text_, text); }

JsonValue::JsonValue(const std::vector<std::string>& texts) : kind_(Kind::Array) {
    for (const std::string& text : texts) items_.emplace_back(text);
}

JsonValue::JsonValue(std::initializer_list<Member> members) : kind_(Kind::Object) {
    for (const Member& member : members) {
        const std::size_t before = members_.size();
        // operator[] adds a member only for a new name, so a grown size marks a first occurrence.
        // For {{"a", 1}, {"a", 2}}, "a" keeps 1.
        JsonValue& slot = (*this)[member.name];
        if (members_.size() != before) slot = member.value;
    }
}

// Gives an array that writes as [] even if nothing is pushed; a default value would write as null.
JsonValue JsonValue::Array() {
    JsonValue value;
    value.kind_ = Kind::Array;
    return value;
}

JsonValue JsonValue::Object() {
    JsonValue value;
    value.kind_ = Kind::Object;
    return value;
}

JsonValue& JsonValue::operator[](const std::string& name) {
    if (IsNull()) kind_ = Kind::Object;
    // Binary search over the sorted names. Inserting at the found position keeps members_ sorted,
    // so Write emits them in name order.
    const auto at = std::lower_bound(members_.begin(), members_.end(), name,
                                     [](const Member& member, const std::string& key) { return member.name < key; });
    if (at != members_.end() && at->name == name) return at->value;
    // The reference points into members_, and a later insertion may move it.
    return members_.insert(at, Member{name, JsonValue()})->value;
}

void JsonValue::Push(JsonValue item) {
    if (IsNull()) kind_ = Kind::Array;
    items_.push_back(std::move(item));
}

std::string JsonValue::Text() const {
    std::string out;
    Write(out, 0);
    return out;
}

void JsonValue::Write(std::string& out, std::size_t indent) const {
    constexpr std::size_t kStep = 2;
    switch (kind_) {
        case Kind::Null: out += "null"; return;
        case Kind::Scalar: out += text_; return;
        case Kind::Array:
            // Empty containers stay on one line.
            if (items_.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            for (std::size_t i = 0; i < items_.size(); ++i) {
                // Each item sits on its own line, one step deeper than its bracket. [1] at indent
                // 0 becomes "[\n  1\n]".
                out.append(indent + kStep, ' ');
                items_[i].Write(out, indent + kStep);
                // Every item but the last takes a comma.
                out += i + 1 < items_.size() ? ",\n" : "\n";
            }
            out.append(indent, ' ');
            out.push_back(']');
            return;
        case Kind::Object:
            if (members_.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            for (std::size_t i = 0; i < members_.size(); ++i) {
                out.append(indent + kStep, ' ');
                // Names go through the same escaping as string values.
                AppendString(out, members_[i].name);
                out += ": ";
                members_[i].value.Write(out, indent + kStep);
                out += i + 1 < members_.size() ? ",\n" : "\n";
            }
            out.append(indent, ' ');
            out.push_back('}');
            return;
    }
}
