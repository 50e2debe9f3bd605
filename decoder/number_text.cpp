#include "decoder/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace kestrin {

namespace {

// Large enough for any double in fixed notation with the decimals the
// displays and records ask for (at most 309 integer digits).
constexpr int text_capacity = 400;

constexpr std::uint64_t powers_of_ten[] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
};

char* put_padded(char* out, const char* first, const char* last, int width) {
    const int len = static_cast<int>(last - first);
    if (width > len) {
        std::memset(out, ' ', static_cast<std::size_t>(width - len));
        out += width - len;
    }
    std::memcpy(out, first, static_cast<std::size_t>(len));
    return out + len;
}

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number of decimal digits of v (1 for 0).
int digit_count(std::uint64_t v) {
    int n = 1;
    for (; v >= 10000; v /= 10000) {
        n += 4;
    }
    return n + (v >= 10) + (v >= 100) + (v >= 1000);
}

// The last `digits` decimal digits of v, with leading zeros, ending at end:
// two at a time, the few characters of a record field written where they go
// rather than through a copy.
void put_digits_back(char* end, std::uint64_t v, int digits) {
    for (; digits >= 2; digits -= 2) {
        const char* pair = digit_pairs + 2 * (v % 100);
        v /= 100;
        *--end = pair[1];
        *--end = pair[0];
    }
    if (digits == 1) {
        *--end = static_cast<char>('0' + v % 10);
    }
}

// Blanks up to width before a text of len characters.
char* put_blanks(char* out, int width, int len) {
    for (int i = len; i < width; ++i) {
        *out++ = ' ';
    }
    return out;
}

// printf "%<width>.<decimals>f" of value, for values that are a
// whole number or a binary fraction of a few dozen bits, which is what the
// receiver's fields are (a fixed-point integer times a power of two): the
// exact value is ip + frac / 2^k, and rounding frac * 10^decimals / 2^k to
// the nearest integer, ties to even, is what printf and to_chars do with the
// exact decimal expansion. Several times faster than the general conversion.
// Returns nullptr, writing nothing, for any other value.
char* put_binary_fixed(char* out, double value, int width, int decimals) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) {
        return nullptr;  // infinity, NaN
    }
    int e2 = -1074;  // value = m * 2^e2
    if (biased != 0) {
        m |= std::uint64_t{1} << 52;
        e2 = biased - 1075;
    }
    std::uint64_t ip = 0;
    std::uint64_t q = 0;  // the decimals, as an integer
    const std::uint64_t scale = powers_of_ten[decimals];
    if (m != 0) {
        while ((m & 0xFF) == 0) {
            m >>= 8;
            e2 += 8;
        }
        while ((m & 1) == 0) {
            m >>= 1;
            ++e2;
        }
        if (e2 >= 0) {
            if (e2 > 10) {
                return nullptr;  // beyond 2^63
            }
            ip = m << e2;
        } else {
            const int k = -e2;
            if (k > 63) {
                return nullptr;
            }
            const std::uint64_t mask = (std::uint64_t{1} << k) - 1;
            const std::uint64_t frac = m & mask;
            if (frac > UINT64_MAX / scale) {
                return nullptr;  // too many fraction bits for 64-bit arithmetic
            }
            ip = m >> k;
            const std::uint64_t t = frac * scale;
            q = t >> k;
            const std::uint64_t rest = t & mask;
            const std::uint64_t half = std::uint64_t{1} << (k - 1);
            if (rest > half || (rest == half && (q & 1) != 0)) {
                if (++q == scale) {
                    q = 0;
                    ++ip;
                }
            }
        }
    }
    const int ip_digits = digit_count(ip);
    out = put_blanks(out, width, (negative ? 1 : 0) + ip_digits + 1 + decimals);
    if (negative) {
        *out++ = '-';
    }
    put_digits_back(out + ip_digits, ip, ip_digits);
    out += ip_digits;
    *out = '.';
    put_digits_back(out + 1 + decimals, q, decimals);
    return out + 1 + decimals;
}

}  // namespace

char* put_fixed(char* out, double value, int width, int decimals) {
    if (decimals >= 1 && decimals <= 9) {
        if (char* end = put_binary_fixed(out, value, width, decimals)) {
            return end;
        }
    }
    char buf[text_capacity];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) {
        const int n = width > 0 ? width : 0;
        std::memset(out, '#', static_cast<std::size_t>(n));
        return out + n;
    }
    return put_padded(out, buf, res.ptr, width);
}

char* put_whole(char* out, long long value, int width) {
    const bool negative = value < 0;
    // Negated as unsigned: the most negative value has no positive twin.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const int digits = digit_count(magnitude);
    out = put_blanks(out, width, (negative ? 1 : 0) + digits);
    if (negative) {
        *out++ = '-';
    }
    put_digits_back(out + digits, magnitude, digits);
    return out + digits;
}

void append_fixed(std::string& out, double value, int width, int decimals) {
    // put_fixed's text, padded here for a width beyond its room.
    char buf[text_capacity + fixed_text_max];
    const int w = width < static_cast<int>(fixed_text_max) ? width : 0;
    const char* end = put_fixed(buf, value, w, decimals);
    const int len = static_cast<int>(end - buf);
    if (width > len) {
        out.append(static_cast<std::size_t>(width - len), ' ');
    }
    out.append(buf, static_cast<std::size_t>(len));
}

void append_whole(std::string& out, long long value, int width) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    const int len = static_cast<int>(res.ptr - buf);
    if (width > len) {
        out.append(static_cast<std::size_t>(width - len), ' ');
    }
    out.append(buf, static_cast<std::size_t>(len));
}

std::string fixed(double value, int width, int decimals) {
    std::string out;
    append_fixed(out, value, width, decimals);
    return out;
}

std::string whole(long long value, int width) {
    std::string out;
    append_whole(out, value, width);
    return out;
}

double round_to_ms(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

std::string shortest(double value) {
    char buf[text_capacity];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (res.ec != std::errc()) {
        return "#";
    }
    std::string out(buf, res.ptr);
    if (out.find('.') == std::string::npos) {
        out += ".0";
    }
    return out;
}

std::string shortest_of_step(double value, double step) {
    const double count = std::round(value / step);
    for (int decimals = 0; decimals <= 17; ++decimals) {
        const std::string text = fixed(value, 0, decimals);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back, std::chars_format::fixed);
        if (std::round(back / step) == count) {
            return decimals == 0 ? text + ".0" : text;
        }
    }
    return shortest(value);
}

}  // namespace kestrin
