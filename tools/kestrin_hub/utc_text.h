#pragma once
// Host times in the hub (Unix seconds, a double) as the bus writes them:
// ISO 8601 UTC with milliseconds, "2026-12-16T22:33:17.123Z". The text and
// the calendar are the bus's own (bus_names.h); only the unit differs here.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bus/bus_names.h"

namespace kestrin::hub {

// Rounded to the millisecond.
inline std::string utc_text(double unix_seconds) {
    return bus::utc_text(static_cast<std::int64_t>(std::llround(unix_seconds * 1000.0)));
}

// Exactly "YYYY-MM-DDTHH:MM:SS.mmmZ"; nothing for any other text.
inline std::optional<double> parse_utc_text(std::string_view text) {
    const std::optional<std::int64_t> ms = bus::parse_utc_text(text);
    if (!ms) {
        return std::nullopt;
    }
    return static_cast<double>(*ms) / 1000.0;
}

}  // namespace kestrin::hub
