#pragma once
// A small writer of one JSON object per line: keys in the order given,
// numbers in their shortest round-trip form (never locale-formatted), strings
// escaped so that any byte stays exact and the line stays plain text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kestrin {

class JsonWriter {
  public:
    JsonWriter& begin_object();
    JsonWriter& begin_object(std::string_view key);  // an object as a member's value
    JsonWriter& end_object();
    JsonWriter& begin_array(std::string_view key);
    JsonWriter& end_array();

    JsonWriter& number(std::string_view key, double value);
    JsonWriter& number(std::string_view key, std::int64_t value);
    JsonWriter& boolean(std::string_view key, bool value);
    JsonWriter& null(std::string_view key);
    // UTF-8 text (the message set's names).
    JsonWriter& text(std::string_view key, std::string_view utf8);
    // Bytes taken as ISO 8859-1 characters: byte b is code point U+00bb.
    JsonWriter& latin1(std::string_view key, const std::uint8_t* bytes, std::size_t size);

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    // Keys are plain identifiers of this program, written as they are.
    void key(std::string_view k);

    std::string out_;
    bool first_ = true;  // no member written yet in the innermost object or array
};

// Appends the JSON string literal, quotes included, of UTF-8 text. ASCII control
// characters and DEL are written as escapes, so nothing in the line can move
// a terminal's cursor or end the line. latin1() also escapes the C1 controls.
void append_json_string(std::string& out, std::string_view utf8);

}  // namespace kestrin
