#pragma once
// Numbers on a command line, read the same way by every program: a decimal
// as a person writes one ("0.25", "-3", "86400"), never an exponent, a
// leading plus, blanks, "inf", "nan" or hexadecimal; whole numbers of digits
// alone; and hexadecimal digits alone where a value is written so ("3F").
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

}  // namespace kestrin
