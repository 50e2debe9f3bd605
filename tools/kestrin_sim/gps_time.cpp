/*
 * Converts Unix time to GPS time with the fixed leap-second offset, and splits GPS time into week
 * and time of week.
 */
#include "tools/kestrin_sim/gps_time.h"

#include <cmath>

namespace kestrin::sim {

double gps_seconds_from_unix(double unix_seconds) {
    return unix_seconds - gps_epoch_unix + gps_utc_leap_seconds;
}

GpsTime split_gps_time(double gps_seconds) {
    GpsTime t;
    const double week = std::floor(gps_seconds / seconds_per_week);
    t.full_week = static_cast<int>(week);
    // The second modulo keeps weeks before the epoch in range: week -1 gives 1023.
    t.wn = ((t.full_week % 1024) + 1024) % 1024;
    t.tow = gps_seconds - week * seconds_per_week;
    return t;
}

UtcTime utc_from_gps(double gps_seconds) {
    return kestrin::utc_from_gps(gps_seconds, gps_utc_leap_seconds);
}

}  // namespace kestrin::sim
