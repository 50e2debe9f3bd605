/*
 * Measures the one UTF-8 sequence at the front of a view: the lead byte fixes the length and the
 * range of the second byte, and later bytes need only be continuation bytes. The result is also
 * the step to the next sequence, except that 0 gives no step.
 */
#include "common/utf8_text.h"

namespace kestrin {

namespace {

bool in(unsigned char c, unsigned char lo, unsigned char hi) {
    return c >= lo && c <= hi;
}

}  // namespace

// The second byte's range rules out overlong forms, surrogates and code
// points above U+10FFFF (the table of well-formed byte sequences).
std::size_t utf8_sequence(std::string_view s) {
    if (s.empty()) {
        return 0;
    }
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out, since they could only begin overlong forms.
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
    // The size is tested first, so b(1) is not read past the end: E2 82 alone has 2 bytes of 3 and
    // gives 0.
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

}  // namespace kestrin
