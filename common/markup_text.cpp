/*
 * Copies text byte by byte, replacing markup characters with references and dropping the control
 * bytes; an existing "&amp;" is escaped again, so text must pass through once only.
 */
#include "common/markup_text.h"

namespace kestrin {

std::string markup_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                // Not &apos;, which HTML 4 does not know.
                out += "&#39;";
                break;
            default:
                // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is
                // signed, and would be dropped.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace kestrin
