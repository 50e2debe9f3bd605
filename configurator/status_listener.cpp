#include "configurator/status_listener.h"

#include <algorithm>
#include <cstddef>

#include "common/nmea_checksum.h"
#include "common/utf8_text.h"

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
        out.payload_bytes = std::string(payload);
        out.payload = utf8_or_empty(payload);
        out.text.append(t.prefix);
        out.text += out.payload;
        out.text.append(status_line_end);
        return out;
    }
    return out;
}

}  // namespace kestrin
