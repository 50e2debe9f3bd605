#pragma once
// Reading measurement records back: the inverse of measurement_record(), for
// tools that take a decoder log instead of a capture. A record is told apart
// by its number of values (10, 15 or 77); of the two 10-value kinds LLH_POS
// writes its latitude with 8 decimals and ECEF_POS its x with 3.
#include <optional>
#include <string>
#include <string_view>

#include "message_set.h"

namespace kestrin {

// The frame a record was made from, as far as the record carries it: every
// value it holds, the raw position integers and PDOP byte rebuilt from them,
// and the status byte rebuilt from the satellites, antenna current,
// propagation-time class and "verified" (position state 3). The record keeps
// the temperature in whole degrees only, so rx_temp comes back truncated.
// measurement_record() of the result gives the same line again.
// line: one record without its line end (a trailing CR is accepted).
// On failure returns nothing and says in error why, in a few words.
std::optional<PositionFrame> read_measurement_record(std::string_view line, std::string& error);

}  // namespace kestrin
