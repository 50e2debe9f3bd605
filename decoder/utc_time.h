#pragma once
// GPS time as the receiver sends it (a 10-bit week number and the time of
// week) placed on the calendar: the full week, GPS - UTC from the table of
// leap seconds, and the UTC date and time of day the standard formats carry.
#include <cstdint>

#include "common/civil_calendar.h"  // the calendar itself

namespace kestrin {

constexpr double gps_epoch_unix = 315964800.0;  // 1980-01-06 00:00:00 UTC in Unix time
constexpr double seconds_per_week = 604800.0;

// The frames carry the week modulo 1024: gps_week.h places it.

// GPS - UTC in seconds at a moment of GPS time (seconds since the GPS epoch),
// from the built-in table of leap seconds; the last one in the table is that
// of 2017-01-01 (18 s).
int gps_utc_offset(double gps_seconds);

struct CivilTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    int centisecond = 0;
};

// The UTC calendar time of a moment of GPS time when GPS - UTC is
// leap_seconds, rounded to the nearest hundredth of a second.
CivilTime utc_from_gps(double gps_seconds, int leap_seconds);

// The UTC calendar time of Unix seconds, to the whole second (floored).
CivilTime civil_from_unix(double unix_seconds);

}  // namespace kestrin
