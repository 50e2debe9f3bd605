/*
 * Parses one JSON text by recursive descent into a tree of JsonValue. JsonReader::parse starts
 * value(), which picks a method by the next character; object() and array() call value() again for
 * their members. The methods share one position in the text, and each leaves it just past what it
 * consumed. A false return travels straight up and parse drops the partly built tree.
 */
#pragma once
// A small, strict JSON reader for checking kestrin_decode's lines: objects,
// arrays, strings (escapes decoded to UTF-8), numbers (as double), true,
// false, null. Anything else, or trailing text, is a parse failure.
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin_test {

// A node of the tree. Only the member that type names carries meaning; the others keep their
// defaults.
struct JsonValue {
    enum class Type { null, boolean, number, string, array, object };
    // Null by default, which value() relies on: it reads the word null without setting a type.
    Type type = Type::null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object;
    std::vector<std::string> keys;  // object keys in the order read

    // Returns null for a missing key and also for a value that is not an object, whose map is
    // empty. The pointer refers into this value and lasts no longer than it does.
    const JsonValue* find(const std::string& key) const {
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &it->second;
    }
};

class JsonReader {
  public:
    // The result owns copies of its strings, so it may outlive text.
    static std::optional<JsonValue> parse(std::string_view text) {
        JsonReader r(text);
        JsonValue v;
        if (!r.value(v)) {
            return std::nullopt;
        }
        // Trailing blanks are accepted, but a second value such as in "1 2" leaves the position
        // short of the end and fails.
        r.blanks();
        if (r.pos_ != text.size()) {
            return std::nullopt;
        }
        return v;
    }

  private:
    explicit JsonReader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    // The '\0' at the end matches no case in value() and no expected punctuation, so text that is
    // cut short fails without separate end checks.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    void blanks() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++pos_;
        }
    }
    // Matches a prefix only: "truex" passes here and fails in the caller, which finds the x where
    // a comma, bracket or end belongs.
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    // Expects a fresh v, since nothing is reset here. Blanks before the value are skipped; those
    // after it are left to the caller.
    bool value(JsonValue& v) {
        blanks();
        switch (peek()) {
            case '{':
                return object(v);
            case '[':
                return array(v);
            case '"':
                v.type = JsonValue::Type::string;
                return string(v.string);
            case 't':
                v.type = JsonValue::Type::boolean;
                v.boolean = true;
                return literal("true");
            case 'f':
                v.type = JsonValue::Type::boolean;
                return literal("false");
            case 'n':
                return literal("null");
            // Everything else must be a number, so stray characters fail in digits().
            default:
                return number(v);
        }
    }

    bool object(JsonValue& v) {
        v.type = JsonValue::Type::object;
        ++pos_;
        blanks();
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            blanks();
            std::string key;
            // The tests run in this order because string() expects to stand on the opening quote
            // and fills key for the lookup. A repeated key is refused. After a comma the loop
            // returns here, so "{\"a\":1,}" fails on the brace.
            if (peek() != '"' || !string(key) || v.object.count(key) != 0) {
                return false;
            }
            blanks();
            if (peek() != ':') {
                return false;
            }
            ++pos_;
            JsonValue member;
            if (!value(member)) {
                return false;
            }
            v.keys.push_back(key);
            v.object.emplace(key, std::move(member));
            blanks();
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            if (peek() != ',') {
                return false;
            }
            ++pos_;
        }
    }

    // The empty array is handled ahead of the loop, which demands a value each time round; "[1,]"
    // therefore fails.
    bool array(JsonValue& v) {
        v.type = JsonValue::Type::array;
        ++pos_;
        blanks();
        if (peek() == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            JsonValue item;
            if (!value(item)) {
                return false;
            }
            v.array.push_back(std::move(item));
            blanks();
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            if (peek() != ',') {
                return false;
            }
            ++pos_;
        }
    }

    // JSON's number grammar, then the value read back exactly.
    bool number(JsonValue& v) {
        const std::size_t start = pos_;
        if (peek() == '-') {
            ++pos_;
        }
        // Needs a digit right after the sign, so "-" and "-.5" fail.
        if (!digits(true)) {
            return false;
        }
        if (peek() == '.') {
            ++pos_;
            if (!digits(false)) {
                return false;
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') {
                ++pos_;
            }
            if (!digits(false)) {
                return false;
            }
        }
        v.type = JsonValue::Type::number;
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        // from_chars ignores the locale and gives the nearest double, which lets tests compare
        // exactly. A number too large for a double, such as 1e999, sets ec and is a failure.
        const auto res = std::from_chars(first, last, v.number);
        return res.ec == std::errc() && res.ptr == last;
    }

    // Consumes a run of digits and fails on an empty one. With integer_part set, "0" passes and
    // "01" does not; fractions and exponents may start with zeros.
    bool digits(bool integer_part) {
        const std::size_t start = pos_;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
            ++pos_;
        }
        if (pos_ == start) {
            return false;
        }
        return !integer_part || pos_ - start == 1 || text_[start] != '0';  // no leading zeros
    }

    bool string(std::string& out) {
        ++pos_;  // opening quote
        while (!at_end()) {
            // Unsigned, so that UTF-8 bytes from 0x80 up are not mistaken for control characters
            // below.
            const auto c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return false;  // raw control characters are not allowed
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_end()) {
                return false;
            }
            const char e = text_[pos_++];
            // The two strings run in parallel: the letter n is at index 5 of simple, and index 5
            // of meant is the line feed. A new escape needs an entry at the same place in both.
            const std::string_view simple = "\"\\/bfnrt";
            const std::string_view meant = "\"\\/\b\f\n\r\t";
            if (const auto i = simple.find(e); i != std::string_view::npos) {
                out += meant[i];
            } else if (e == 'u' && pos_ + 4 <= text_.size()) {
                unsigned cp = 0;
                const auto res =
                    std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, cp, 16);
                // from_chars stops at the first character that is not a hex digit, so an end short
                // of four means a malformed escape.
                if (res.ptr != text_.data() + pos_ + 4) {
                    return false;
                }
                pos_ += 4;
                append_utf8(out, cp);
            } else {
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    // Four hex digits reach at most 0xFFFF, so three bytes are enough. For example 0xE9 becomes C3
    // A9, and 0x20AC becomes E2 82 AC.
    static void append_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::string_view text_;
    // Never passes text_.size(); literal() depends on that, because substr throws for a start
    // beyond the end.
    std::size_t pos_ = 0;
};

}  // namespace kestrin_test
