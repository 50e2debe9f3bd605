#pragma once
// Number-to-text for displays and records, independent of the process
// locale: printf-like fixed formats and the shortest decimal.
#include <string>

namespace kestrin {

// Like printf "%<width>.<decimals>f": minimum width, padded with blanks on
// the left, rounded to the given decimals, always '.' as decimal point.
std::string fixed(double value, int width, int decimals);

// Like printf "%<width>d".
std::string whole(long long value, int width = 0);

// fixed() and whole() appended to out, for texts built from many numbers
// (the measurement record) without a string per number.
void append_fixed(std::string& out, double value, int width, int decimals);
void append_whole(std::string& out, long long value, int width = 0);

// The shortest decimal text that reads back as the same double, with at
// least one digit after the point: 2.0, 2.25, 3.3, -3.5.
std::string shortest(double value);

// The shortest decimal text that reads back as the same count of step (a
// field's resolution): a time of week of 2^-26 s steps sent as 307201.704
// is written so, not as 307201.7039999962.
std::string shortest_of_step(double value, double step);

}  // namespace kestrin
