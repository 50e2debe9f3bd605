#pragma once
// Numbers on a command line, read the same way by every program: a decimal
// as a person writes one ("0.25", "-3", "86400"), never an exponent, a
// leading plus, blanks, "inf", "nan" or hexadecimal; whole numbers of digits
// alone; hexadecimal digits alone where a value is written so ("3F"); and
// durations, a decimal with its unit ("90m", "2h").
// Independent of the process locale.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrin {

// Optional minus, digits, optional point and decimals; finite. Nothing for
// any other text, an empty one included.
std::optional<double> decimal_arg(std::string_view text);

// Optional minus and digits, within the range of std::int64_t.
std::optional<std::int64_t> whole_arg(std::string_view text);

// Hexadecimal digits alone (either case; no sign, no "0x"), within the
// range of std::int64_t.
std::optional<std::int64_t> hex_arg(std::string_view text);

// A duration in seconds: a decimal as above, not below 0, then its unit if
// any: s, m or min, h, d ("90", "30s", "90m", "30min", "1.5h", "14d").
// Nothing for any other text, or when the seconds are too many for a double.
std::optional<double> parse_duration(std::string_view text);

}  // namespace kestrin
