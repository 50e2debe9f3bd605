/*
 * Builds and writes single console lines: printable() turns outside text into a harmless piece,
 * which a caller can join into the line that console_line() writes and flushes.
 */
#include "common/console.h"

#include <cstddef>
#include <cstdio>

#include "common/hex_text.h"
#include "common/utf8_text.h"

namespace kestrin {

void console_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = utf8_sequence(text.substr(i));
        // A refused byte moves i by one only, so decoding resumes at the next byte.
        if (n == 0 || b < 0x20 || b == 0x7F) {
            out += "\\x";
            append_hex(out, b);
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace kestrin
