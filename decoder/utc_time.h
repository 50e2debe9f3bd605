#pragma once
// GPS time as the receiver sends it (a 10-bit week number and the time of
// week) placed on the calendar: the full week, GPS - UTC from the table of
// leap seconds, and the UTC date and time of day the standard formats carry.
#include <cstdint>

namespace kestrin {

constexpr double gps_epoch_unix = 315964800.0;  // 1980-01-06 00:00:00 UTC in Unix time
constexpr double seconds_per_week = 604800.0;

// The frames carry the week modulo 1024. A week number w is taken as the
// full week from gps_week_pivot to gps_week_pivot + 1023 that ends in w: the
// pivot is the week of 2024-01-07, so dates from then until 2043-08-15 come
// out right, and a roll-over of the 10-bit week inside that span goes on
// smoothly (1023 is followed by 1024, not by 0).
constexpr int gps_week_pivot = 2296;
int full_gps_week(int wn);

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

// Days since 1970-01-01 to a date of the proleptic Gregorian calendar.
void civil_from_days(std::int64_t days, int& year, int& month, int& day);

}  // namespace kestrin
