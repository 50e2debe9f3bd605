#include "console.h"

#include <cstdio>

#include "hex_text.h"

namespace kestrin {

void console_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            append_hex(out, b);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace kestrin
