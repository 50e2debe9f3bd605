#pragma once
// What a fuzz target does when a property fails: say which, then abort, so
// that libFuzzer keeps the input and the replay test fails.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kestrin_fuzz {

inline void require(bool holds, const char* what, std::string_view detail = {}) {
    if (holds) {
        return;
    }
    std::fprintf(stderr, "property violated: %s [", what);
    std::fwrite(detail.data(), 1, detail.size(), stderr);
    std::fputs("]\n", stderr);
    std::abort();
}

}  // namespace kestrin_fuzz
