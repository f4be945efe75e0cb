#pragma once
// The command line's JSON document as a value, and its text: members in the order of their names,
// two spaces a level, ASCII only (anything else as \u escapes, and UTF-8 that is not well-formed as
// U+FFFD), numbers as the JSON library writes them. Just what the document needs: the Windows
// programs carry the library's number formatting and nothing else of it.
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class JsonValue {
public:
    struct Member;

    JsonValue() = default;  // null
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value) : kind_(Kind::Scalar), text_(value ? "true" : "false") {}
    template <typename Integer,
              typename = std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>>
    JsonValue(Integer value) : kind_(Kind::Scalar) {
        if constexpr (std::is_signed_v<Integer>) text_ = std::to_string(static_cast<long long>(value));
        else text_ = std::to_string(static_cast<unsigned long long>(value));
    }
    JsonValue(double value);
    JsonValue(const char* text) : JsonValue(std::string(text)) {}
    JsonValue(const std::string& text);
    JsonValue(const std::vector<std::string>& texts);
    // An object with these members; a name given twice keeps its first value.
    JsonValue(std::initializer_list<Member> members);

    static JsonValue Array();
    static JsonValue Object();

    bool IsNull() const { return kind_ == Kind::Null; }
    // The member of that name, null until set; a null value becomes an object.
    JsonValue& operator[](const std::string& name);
    // A null value becomes an array.
    void Push(JsonValue item);

    std::string Text() const;

private:
    enum class Kind { Null, Scalar, Array, Object };

    void Write(std::string& out, std::size_t indent) const;

    Kind kind_ = Kind::Null;
    std::string text_;  // a scalar as the document shows it
    std::vector<JsonValue> items_;
    std::vector<Member> members_;  // by name
};

struct JsonValue::Member {
    std::string name;
    JsonValue value;
};
