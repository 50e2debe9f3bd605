#include "status_listener.h"

#include <algorithm>
#include <cstddef>

#include "nmea_checksum.h"

namespace kestrin {

namespace {

struct StatusTag {
    std::string_view tag;
    std::string_view prefix;
    StatusStyle style;
};

// Searched in this order; the first tag that counts decides.
constexpr StatusTag status_tags[] = {
    {"GPRXI,", "", StatusStyle::normal},
    {"GPRXL,", "", StatusStyle::normal},
    {"GPRXE,", "Error: ", StatusStyle::error},
};

// The receiver's own line end is CR LF; the status area gets LF CR, so the
// CR opens the next line.
constexpr std::string_view status_line_end = "\n\r";

bool in(unsigned char c, unsigned char lo, unsigned char hi) {
    return c >= lo && c <= hi;
}

// Length of the well-formed UTF-8 sequence at the start of s, or 0. The
// second byte's range rules out overlong forms, surrogates and code points
// above U+10FFFF (the table of well-formed byte sequences).
std::size_t utf8_sequence(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (in(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0) {
            lo = 0xA0;
        } else if (lead == 0xED) {
            hi = 0x9F;
        }
    } else if (in(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) {
            lo = 0x90;
        } else if (lead == 0xF4) {
            hi = 0x8F;
        }
    } else {
        return 0;
    }
    if (s.size() < length || !in(b(1), lo, hi)) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!in(b(i), 0x80, 0xBF)) {
            return 0;
        }
    }
    return length;
}

std::string without_line_ends(std::string text) {
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
        text.end());
    return text;
}

}  // namespace

std::string utf8_or_empty(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8_sequence(bytes.substr(i));
        if (n == 0) {
            return {};
        }
        i += n;
    }
    return std::string(bytes);
}

StatusLine handle_status_line(std::string_view bytes) {
    StatusLine out;
    out.echo = !bytes.empty();
    out.console_text = without_line_ends(utf8_or_empty(bytes));
    if (!chack_nmea(bytes)) {
        return out;
    }
    for (const StatusTag& t : status_tags) {
        // Only the first occurrence is looked at, and one at the line's
        // start does not count: a real status sentence has its "$" there.
        const std::size_t at = bytes.find(t.tag);
        if (at == std::string_view::npos || at == 0) {
            continue;
        }
        const std::size_t begin = at + t.tag.size();
        const std::size_t star = bytes.find('*');  // present: the line was accepted
        const std::string_view payload =
            star > begin ? bytes.substr(begin, star - begin) : std::string_view{};
        out.append = true;
        out.style = t.style;
        out.address = t.tag.substr(0, t.tag.size() - 1);
        out.payload = utf8_or_empty(payload);
        out.text.append(t.prefix);
        out.text += out.payload;
        out.text.append(status_line_end);
        return out;
    }
    return out;
}

}  // namespace kestrin
