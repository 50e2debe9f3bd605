#pragma once
// Number-to-text for displays and records, independent of the process
// locale: printf-like fixed formats and the shortest decimal.
#include <cstddef>
#include <string>

namespace kestrin {

// Like printf "%<width>.<decimals>f": minimum width, padded with blanks on
// the left, rounded to the given decimals, always '.' as decimal point.
std::string fixed(double value, int width, int decimals);

// Like printf "%<width>d".
std::string whole(long long value, int width = 0);

// fixed() and whole() appended to out, for texts built from many numbers
// without a string per number.
void append_fixed(std::string& out, double value, int width, int decimals);
void append_whole(std::string& out, long long value, int width = 0);

// The most put_fixed() writes, blanks included, for decimals of 0..9 and any
// double (up to 309 integer digits), given a width no larger than this.
constexpr std::size_t fixed_text_max = 320;
// The most put_whole() writes for a width of at most 20.
constexpr std::size_t whole_text_max = 20;

// fixed() and whole() written at out, which must have room for
// fixed_text_max / whole_text_max characters; they return the end of what
// they wrote. For texts built in one buffer (the measurement record).
char* put_fixed(char* out, double value, int width, int decimals);
char* put_whole(char* out, long long value, int width = 0);

// Seconds rounded to the millisecond, halves away from zero: the one rounding
// of every time written or shown to the millisecond, so that a figure worked
// out again from a record agrees with the one the tool showed.
double round_to_ms(double seconds);

// The shortest decimal text that reads back as the same double, with at
// least one digit after the point: 2.0, 2.25, 3.3, -3.5.
std::string shortest(double value);

// The shortest decimal text that reads back as the same count of step (a
// field's resolution): a time of week of 2^-26 s steps sent as 307201.704
// is written so, not as 307201.7039999962.
std::string shortest_of_step(double value, double step);

}  // namespace kestrin
