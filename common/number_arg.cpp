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

}  // namespace kestrin
