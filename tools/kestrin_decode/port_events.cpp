/*
 * Turns a port event into a JSON object and a host clock time into UTC text. The JSON takes its
 * state word and its time from the other two functions here; none of them keeps state between
 * calls.
 */
#include "tools/kestrin_decode/port_events.h"

#include <cstdint>

#include "common/json_text.h"
#include "decoder/nmea_fields.h"
#include "decoder/utc_time.h"

namespace kestrin {

const char* port_state_name(PortState state) {
    switch (state) {
        case PortState::open:
            return "open";
        case PortState::lost:
            return "lost";
        case PortState::reopened:
            return "reopened";
    }
    // Reached only by a value that is none of the enumerators; with no default case, a compiler
    // can warn when a new state is left out.
    return "open";
}

std::string port_event_json(const PortEvent& event) {
    JsonWriter w;
    w.begin_object()
        .text("kind", "port")
        .text("state", port_state_name(event.state))
        .text("utc", utc_text(event.when));
    if (event.state != PortState::open) {
        w.text("cause", event.cause);
    }
    w.number("bytes_before", static_cast<std::int64_t>(event.bytes_before));
    if (event.state == PortState::reopened) {
        // To the millisecond: the host's clock says no more.
        w.number("away_s",
                 static_cast<double>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(event.away).count()) /
                     1000.0);
    }
    return w.end_object().take();
}

std::string utc_text(std::chrono::system_clock::time_point t) {
    const std::int64_t s =
        std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    // Floor division, so a clock before 1970 still gives a date.
    const std::int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
    // Never negative, thanks to the floor: s = -1 gives days = -86400 / 86400 = -1 and in_day =
    // 86399, so 1969-12-31T23:59:59Z.
    const std::int64_t in_day = s - days * 86400;
    int year = 0, month = 0, day = 0;
    civil_from_days(days, year, month, day);
    return zero_padded(year, 4) + "-" + zero_padded(month, 2) + "-" + zero_padded(day, 2) + "T" +
           zero_padded(in_day / 3600, 2) + ":" + zero_padded(in_day / 60 % 60, 2) + ":" +
           zero_padded(in_day % 60, 2) + "Z";
}

}  // namespace kestrin
