#include "decoder/utc_time.h"

#include <cmath>

namespace kestrin {

namespace {

// GPS seconds at which GPS - UTC became 1, 2, ... 18 s: the UTC moments of
// the leap seconds since 1980, each written in GPS time (that is, plus the
// offset in force after it). A new leap second is one more entry here; until
// then --leap-seconds overrides the table.
constexpr double leap_steps[] = {
    46828801,  78364802,  109900803, 173059204,  252028805,  315187206,
    346723207, 393984008, 425520009, 457056010,  504489611,  551750412,
    599184013, 820108814, 914803215, 1025136016, 1119744017, 1167264018,
};

constexpr std::int64_t cs_per_day = 8640000;

}  // namespace

int gps_utc_offset(double gps_seconds) {
    int n = 0;
    for (const double step : leap_steps) {
        n += gps_seconds >= step ? 1 : 0;
    }
    return n;
}

CivilTime civil_from_unix(double unix_seconds) {
    const auto s = static_cast<std::int64_t>(std::floor(unix_seconds));
    std::int64_t days = s / 86400;
    std::int64_t in_day = s % 86400;
    if (in_day < 0) {
        in_day += 86400;
        --days;
    }
    CivilTime t;
    civil_from_days(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(in_day / 3600);
    t.minute = static_cast<int>(in_day / 60 % 60);
    t.second = static_cast<int>(in_day % 60);
    return t;
}

CivilTime utc_from_gps(double gps_seconds, int leap_seconds) {
    const double unix_seconds = gps_seconds + gps_epoch_unix - leap_seconds;
    const auto cs = static_cast<std::int64_t>(std::llround(unix_seconds * 100.0));
    std::int64_t days = cs / cs_per_day;
    std::int64_t in_day = cs % cs_per_day;
    if (in_day < 0) {
        in_day += cs_per_day;
        --days;
    }
    CivilTime t;
    civil_from_days(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(in_day / 360000);
    t.minute = static_cast<int>(in_day / 6000 % 60);
    t.second = static_cast<int>(in_day / 100 % 60);
    t.centisecond = static_cast<int>(in_day % 100);
    return t;
}

}  // namespace kestrin
