#include "common/number_arg.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kestrin {

std::optional<double> decimal_arg(std::string_view text) {
    double v = 0;
    const char* end = text.data() + text.size();
    // The fixed format takes no exponent; from_chars takes no leading plus
    // and no blanks, and reads the same in every locale.
    const auto res = std::from_chars(text.data(), end, v, std::chars_format::fixed);
    if (text.empty() || res.ec != std::errc() || res.ptr != end || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::optional<std::int64_t> whole_arg(std::string_view text) {
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, v);
    if (text.empty() || res.ec != std::errc() || res.ptr != end) {
        return std::nullopt;
    }
    return v;
}

std::optional<std::int64_t> hex_arg(std::string_view text) {
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    // from_chars would take a minus sign; a hexadecimal value has none.
    if (text.empty() || text[0] == '-') {
        return std::nullopt;
    }
    const auto res = std::from_chars(text.data(), end, v, 16);
    if (res.ec != std::errc() || res.ptr != end) {
        return std::nullopt;
    }
    return v;
}

std::optional<double> parse_duration(std::string_view text) {
    struct Unit {
        std::string_view suffix;
        double seconds;
    };
    // Minutes both ways: "90m" as a person jots it, "30min" as it is read.
    constexpr Unit units[] = {{"", 1}, {"s", 1}, {"m", 60}, {"min", 60}, {"h", 3600}, {"d", 86400}};
    std::size_t unit_at = 0;
    // The number ends where the letters begin (in any locale).
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    while (unit_at < text.size() && !letter(text[unit_at])) {
        ++unit_at;
    }
    const std::string_view unit = text.substr(unit_at);
    const std::optional<double> v = decimal_arg(text.substr(0, unit_at));
    if (!v || *v < 0) {
        return std::nullopt;
    }
    for (const Unit& u : units) {
        if (u.suffix == unit) {
            const double seconds = *v * u.seconds;
            return std::isfinite(seconds) ? std::optional<double>(seconds) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace kestrin
