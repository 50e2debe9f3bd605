#include "console.h"

#include <cstdio>

namespace kestrin {

void console_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace kestrin
