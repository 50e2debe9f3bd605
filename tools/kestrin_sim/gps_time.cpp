#include "gps_time.h"

#include <cmath>

namespace kestrin::sim {

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's
// civil_from_days), exact for any day count.
void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

}  // namespace

double gps_seconds_from_unix(double unix_seconds) {
    return unix_seconds - gps_epoch_unix + gps_utc_leap_seconds;
}

GpsTime split_gps_time(double gps_seconds) {
    GpsTime t;
    const double week = std::floor(gps_seconds / seconds_per_week);
    t.full_week = static_cast<int>(week);
    t.wn = ((t.full_week % 1024) + 1024) % 1024;
    t.tow = gps_seconds - week * seconds_per_week;
    return t;
}

UtcTime utc_from_gps(double gps_seconds) {
    constexpr std::int64_t cs_per_day = 8640000;
    const double unix_seconds = gps_seconds + gps_epoch_unix - gps_utc_leap_seconds;
    const auto cs = static_cast<std::int64_t>(std::llround(unix_seconds * 100.0));
    std::int64_t days = cs / cs_per_day;
    std::int64_t in_day = cs % cs_per_day;
    if (in_day < 0) {
        in_day += cs_per_day;
        --days;
    }
    UtcTime t;
    civil_from_days(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(in_day / 360000);
    t.minute = static_cast<int>(in_day / 6000 % 60);
    t.second = static_cast<int>(in_day / 100 % 60);
    t.centisecond = static_cast<int>(in_day % 100);
    return t;
}

}  // namespace kestrin::sim
