#include "number_text.h"

#include <charconv>
#include <system_error>

namespace kestrin {

namespace {

// Large enough for any double in fixed notation with the decimals the
// displays and records ask for (at most 309 integer digits).
constexpr int text_capacity = 400;

std::string pad_left(const char* first, const char* last, int width) {
    const int len = static_cast<int>(last - first);
    std::string out;
    if (width > len) {
        out.assign(static_cast<std::size_t>(width - len), ' ');
    }
    out.append(first, last);
    return out;
}

}  // namespace

std::string fixed(double value, int width, int decimals) {
    char buf[text_capacity];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) {
        return std::string(static_cast<std::size_t>(width > 0 ? width : 0), '#');
    }
    return pad_left(buf, res.ptr, width);
}

std::string whole(long long value, int width) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return pad_left(buf, res.ptr, width);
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

}  // namespace kestrin
