#pragma once
// GPS time as the receiver reports it (10-bit week, time of week) and the UTC
// calendar time the standard sentences carry.
#include <cstdint>

namespace kestrin::sim {

constexpr double gps_epoch_unix = 315964800.0;  // 1980-01-06 00:00:00 UTC in Unix time
constexpr int gps_utc_leap_seconds = 18;        // GPS - UTC since 2017
constexpr double seconds_per_week = 604800.0;

double gps_seconds_from_unix(double unix_seconds);

struct GpsTime {
    int full_week = 0;
    int wn = 0;  // full_week modulo 1024, as the frames carry it
    double tow = 0;
};
GpsTime split_gps_time(double gps_seconds);

struct UtcTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    int centisecond = 0;
};
// UTC, rounded to the nearest hundredth of a second.
UtcTime utc_from_gps(double gps_seconds);

}  // namespace kestrin::sim
