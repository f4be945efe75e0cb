#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "app/JsonValue.h"

namespace {

constexpr char kControls[] = "nul \x00 \x01 \x1f \x7f";

// The same document as our value, its members set in reverse order so the sorting is ours to do.
JsonValue Ours(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            JsonValue object = JsonValue::Object();
            for (auto member = value.rbegin(); member != value.rend(); ++member)
                object[member.key()] = Ours(member.value());
            return object;
        }
        case nlohmann::json::value_t::array: {
            JsonValue array = JsonValue::Array();
            for (const nlohmann::json& item : value) array.Push(Ours(item));
            return array;
        }
        case nlohmann::json::value_t::string: return value.get<std::string>();
        case nlohmann::json::value_t::boolean: return value.get<bool>();
        case nlohmann::json::value_t::number_integer: return value.get<std::int64_t>();
        case nlohmann::json::value_t::number_unsigned: return value.get<std::uint64_t>();
        case nlohmann::json::value_t::number_float: return value.get<double>();
        default: return nullptr;
    }
}

// The text the command line printed when the JSON library wrote the whole document.
std::string Library(const nlohmann::json& value) { return value.dump(2, ' ', true); }

TEST(JsonValueTest, WritesDocumentsAsTheJsonLibraryDoes) {
    const nlohmann::json cases[] = {
        nullptr,
        true,
        nlohmann::json::array(),
        nlohmann::json::object(),
        {{"b", 1}, {"a", {{"d", nlohmann::json::array()}, {"c", nlohmann::json::object()}}}},
        {{"ab", 1}, {"a", 2}, {"B", 3}, {"_", 4}, {"", 5}},
        nlohmann::json::array({nlohmann::json::array({1, 2}), nlohmann::json::array(), nullptr, false, "x"}),
        {{"boards", nlohmann::json::array({{{"entry", 0u}, {"settings", nlohmann::json::array({{{"value", 1.2}}})}}})}},
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::uint64_t>::max(),
        -1,
        0u,
        // Escapes, control characters, DEL, and text beyond ASCII in one and in two UTF-16 units.
        "quote \" backslash \\ slash / \b\f\n\r\t",
        std::string(kControls, sizeof kControls - 1),
        "NVVDD 1.20000 V, caf\xc3\xa9, \xe2\x80\x94, \xef\xbf\xbd, \xf0\x9f\x94\xa5, \xf4\x8f\xbf\xbf",
        {{"caf\xc3\xa9", "key beyond ASCII"}},
    };
    for (const nlohmann::json& document : cases) EXPECT_EQ(Ours(document).Text(), Library(document)) << document;
}

TEST(JsonValueTest, WritesEveryFigureAsTheJsonLibraryDoes) {
    std::vector<double> figures = {0.0, -0.0, 1.0, -1.0, 0.1, 1e21, 1e-5, 1e-4, 123456789012345678.0, 1e15, 1e16,
                                   std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    // What the boards' items come to: voltage codes in steps of 6.25 mV, and frequencies in kHz.
    for (std::int32_t code = -100000; code <= 100000; ++code) figures.push_back(code * 6.25 / 1000.0);
    for (std::int32_t code : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        figures.push_back(code * 6.25 / 1000.0);
        figures.push_back(static_cast<double>(code) * 1000);
    }
    // Any other double, from a fixed seed.
    std::mt19937_64 random(20261212);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        double figure = 0;
        std::memcpy(&figure, &bits, sizeof figure);
        figures.push_back(figure);
    }
    int differing = 0;
    for (const double figure : figures) {
        const std::string expected = std::isfinite(figure) ? nlohmann::json(figure).dump() : "null";
        const std::string ours = JsonValue(figure).Text();
        if (ours != expected && ++differing <= 10) ADD_FAILURE() << "ours " << ours << ", the library's " << expected;
    }
    EXPECT_EQ(differing, 0);
    for (const double figure : {std::nan(""), std::numeric_limits<double>::infinity()}) EXPECT_EQ(JsonValue(figure).Text(), "null");
}

// The document's strings come from Utf8(), which is always well-formed; should one not be, the
// document stays well-formed rather than the run ending.
TEST(JsonValueTest, BytesThatAreNotUtf8ComeOutAsTheReplacementCharacter) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"a\xff", R"("a\ufffd")"},
        {"\xc3", R"("\ufffd")"},                                     // cut short at the end
        {"\xc3(", R"("\ufffd(")"},                                   // cut short by the next character
        {"\xc0\xaf", R"("\ufffd\ufffd")"},                           // overlong
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},                 // a surrogate
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},       // past U+10FFFF
        {"\x80z", R"("\ufffdz")"},                                   // a continuation byte alone
    };
    for (const auto& c : cases) EXPECT_EQ(JsonValue(c.bytes).Text(), c.text) << c.text;
}

TEST(JsonValueTest, AnObjectGivenANameTwiceKeepsTheFirstValueAndMembersCanBeSetLater) {
    JsonValue object = {{"b", 1}, {"a", "first"}, {"a", "second"}};
    object["c"] = JsonValue::Array();
    object["c"].Push(nullptr);
    object["b"] = false;
    EXPECT_EQ(object.Text(), "{\n  \"a\": \"first\",\n  \"b\": false,\n  \"c\": [\n    null\n  ]\n}");
    EXPECT_TRUE(JsonValue().IsNull());
    EXPECT_FALSE(JsonValue::Object().IsNull());
}

}  // namespace
