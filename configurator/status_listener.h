#pragma once
// What the configurator does with one line read from the receiver: the
// console echo and, for an accepted status sentence, the text appended to
// the status area and its style. Pure; the window does the I/O.
#include <string>
#include <string_view>

namespace kestrin {

enum class StatusStyle { normal, error };

struct StatusLine {
    bool echo = false;         // a line goes to the console (any non-empty read)
    std::string console_text;  // UTF-8, CR and LF removed; empty when not UTF-8
    bool append = false;       // an accepted status sentence
    std::string text;          // "payload\n\r" or "Error: payload\n\r"
    StatusStyle style = StatusStyle::normal;
    std::string_view address;   // with append: "GPRXI", "GPRXL" or "GPRXE"
    std::string payload;        // with append: the payload alone (UTF-8, or empty)
    std::string payload_bytes;  // with append: the payload's bytes as received
};

StatusLine handle_status_line(std::string_view bytes);

// The UTF-8 text of bytes, or the empty text when they are not valid UTF-8.
std::string utf8_or_empty(std::string_view bytes);

}  // namespace kestrin
