#pragma once
// Host times on the bus and in the hub's files: Unix seconds (double) to and
// from ISO 8601 UTC text with milliseconds, "2026-12-16T22:33:17.123Z",
// without the C library's locale- and time-zone-dependent calls.
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::hub {

std::string utc_text(double unix_seconds);

// Reads "YYYY-MM-DDTHH:MM:SS[.fff]Z"; nothing for any other text.
std::optional<double> parse_utc_text(std::string_view text);

}  // namespace kestrin::hub
