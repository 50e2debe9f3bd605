#include "number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kestrin {

namespace {

// Large enough for any double in fixed notation with the decimals the
// displays and records ask for (at most 309 integer digits).
constexpr int text_capacity = 400;

void append_padded(std::string& out, const char* first, const char* last, int width) {
    const int len = static_cast<int>(last - first);
    if (width > len) {
        out.append(static_cast<std::size_t>(width - len), ' ');
    }
    out.append(first, static_cast<std::size_t>(last - first));
}

}  // namespace

void append_fixed(std::string& out, double value, int width, int decimals) {
    char buf[text_capacity];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) {
        out.append(static_cast<std::size_t>(width > 0 ? width : 0), '#');
        return;
    }
    append_padded(out, buf, res.ptr, width);
}

void append_whole(std::string& out, long long value, int width) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    append_padded(out, buf, res.ptr, width);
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
