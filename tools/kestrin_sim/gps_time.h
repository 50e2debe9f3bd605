#pragma once
// GPS time as the receiver reports it (10-bit week, time of week) and the UTC
// calendar time the standard sentences carry.
#include <cstdint>

#include "decoder/utc_time.h"

namespace kestrin::sim {

using kestrin::gps_epoch_unix;
using kestrin::seconds_per_week;

constexpr int gps_utc_leap_seconds = 18;  // GPS - UTC since 2017

double gps_seconds_from_unix(double unix_seconds);

struct GpsTime {
    int full_week = 0;
    int wn = 0;  // full_week modulo 1024, as the frames carry it
    double tow = 0;
};
GpsTime split_gps_time(double gps_seconds);

using UtcTime = CivilTime;
// UTC, rounded to the nearest hundredth of a second.
UtcTime utc_from_gps(double gps_seconds);

}  // namespace kestrin::sim
