#pragma once
// The proleptic Gregorian calendar counted in days since 1970-01-01: the one
// calendar of every program and library (no gmtime or timegm, whose range,
// time zone and thread safety vary by platform).
#include <cstdint>

namespace kestrin {

// The date of a day count, and back; exact for any count whose year fits an
// int.
void civil_from_days(std::int64_t days, int& year, int& month, int& day);
std::int64_t days_from_civil(int year, int month, int day);

// Days in a month (1..12) of a year; 0 for a month outside 1..12.
int days_in_month(int year, int month);

}  // namespace kestrin
