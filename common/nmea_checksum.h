#pragma once
// Checksum of the NMEA 0183 style sentences exchanged with the receiver:
// the XOR of the body bytes between "$" and "*", as two uppercase hex digits.
// Strings hold bytes (UTF-8 for text).
#include <string>
#include <string_view>

namespace kestrin {

// Completes a sentence given from its "$" up to and including its "*": appends
// the checksum of the bytes between its first and last byte (by position,
// nothing is searched) in uppercase hex, then CR LF. The XOR is over bytes, so
// it always takes exactly two digits, also for a non-ASCII (UTF-8) body.
std::string add_nmea_chacksum(std::string_view sentence);

// True when the two bytes after the first "*" are the uppercase checksum of
// the bytes between the first "$" (or the line's start) and that "*".
bool ver_nmea_chacksum(std::string_view line);

// Acceptance test for one line read: at least one byte after the first "*"
// (a line without "*" must not be empty), then ver_nmea_chacksum.
bool chack_nmea(std::string_view line);

}  // namespace kestrin
