/*
 * Builds JSON text by appending to one string. Each member goes through key(), which writes the
 * comma and the name, and then adds its value. One flag, first_, serves all nesting levels:
 * opening a container sets it, and writing a member or closing a container clears it. Calls must
 * therefore nest properly, as no stack checks them. Once the outermost object is closed, a further
 * begin_object() would start with a comma, so a writer serves for one object.
 */
#include "common/json_text.h"

#include <charconv>

#include "common/hex_text.h"

namespace kestrin {

namespace {

void append_escape(std::string& out, unsigned code_point) {
    out += "\\u00";
    append_hex(out, static_cast<std::uint8_t>(code_point), HexCase::lower);
}

// Two-character escapes JSON has for some controls; the others become \u.
char short_escape(unsigned char c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        case '\b':
            return 'b';
        case '\f':
            return 'f';
        default:
            return 0;
    }
}

void append_code_point(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        const char e = short_escape(static_cast<unsigned char>(cp));
        if (e != 0) {
            out += '\\';
            out += e;
        } else if (cp < 0x20 || cp == 0x7F) {
            append_escape(out, cp);
        } else {
            out += static_cast<char>(cp);
        }
    } else if (cp < 0xA0) {
        append_escape(out, cp);  // C1 controls
    } else {
        // Two-byte UTF-8, enough here because latin1() passes at most 0xFF: 0xE9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view utf8) {
    out += '"';
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            append_code_point(out, c);
        } else {
            out += ch;  // part of a multi-byte UTF-8 sequence: kept as it is
        }
    }
    out += '"';
}

void JsonWriter::key(std::string_view k) {
    if (!first_) {
        out_ += ',';
    }
    first_ = false;
    // An empty key writes the comma alone, which suits array elements and the outermost object.
    if (!k.empty()) {
        out_ += '"';
        out_ += k;  // keys are this program's own plain identifiers
        out_ += "\":";
    }
}

JsonWriter& JsonWriter::begin_object() {
    return begin_object({});
}

JsonWriter& JsonWriter::begin_object(std::string_view k) {
    key(k);
    out_ += '{';
    first_ = true;
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    out_ += '}';
    // The closed object was itself a member of what surrounds it, so the next member there needs a
    // comma.
    first_ = false;
    return *this;
}

JsonWriter& JsonWriter::begin_array(std::string_view k) {
    key(k);
    out_ += '[';
    first_ = true;
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    out_ += ']';
    first_ = false;
    return *this;
}

JsonWriter& JsonWriter::number(std::string_view k, double value) {
    key(k);
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room.
    char buf[32];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
    return *this;
}

JsonWriter& JsonWriter::number(std::string_view k, std::int64_t value) {
    key(k);
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
    return *this;
}

JsonWriter& JsonWriter::boolean(std::string_view k, bool value) {
    key(k);
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null(std::string_view k) {
    key(k);
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::text(std::string_view k, std::string_view utf8) {
    key(k);
    append_json_string(out_, utf8);
    return *this;
}

JsonWriter& JsonWriter::latin1(std::string_view k, const std::uint8_t* bytes, std::size_t size) {
    key(k);
    out_ += '"';
    for (std::size_t i = 0; i < size; ++i) {
        append_code_point(out_, bytes[i]);
    }
    out_ += '"';
    return *this;
}

}  // namespace kestrin
