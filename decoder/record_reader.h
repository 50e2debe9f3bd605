#pragma once
// Reading measurement records back: the inverse of measurement_record(), for
// tools that take a decoder log instead of a capture. A record is told apart
// by its number of values (10, 15 or 77). The two 10-value kinds, LLH_POS and
// ECEF_POS, are told apart by what their position values can be, never by
// how many decimals they were written with (a log edited by hand or passed
// through a spreadsheet keeps its values but not their decimals): latitude,
// longitude and height fit -90..90, -180..180 and 0..4194303.75; an ECEF
// position of a receiver is thousands of kilometres from the Earth's centre,
// so no x, y, z of one fits those ranges. A 10-value record whose position
// fits them is LLH_POS, one whose position does not is ECEF_POS, and one
// without a position (all three zero) comes back with kind unknown: its
// kind can only come from the other records of its file.
#include <optional>
#include <string>
#include <string_view>

#include "decoder/message_set.h"

namespace kestrin {

// The frame a record was made from, as far as the record carries it: every
// value it holds, the raw position integers and PDOP byte rebuilt from them,
// and the status byte rebuilt from the satellites, antenna current,
// propagation-time class and "verified" (position state 3). The record keeps
// the temperature in whole degrees only, so rx_temp comes back truncated.
// measurement_record() of the result gives the same line again (for a
// 10-value record without a position, once its kind is set).
// line: one record without its line end (a trailing CR is accepted).
// On failure returns nothing and says in error why, in a few words.
std::optional<PositionFrame> read_measurement_record(std::string_view line, std::string& error);

}  // namespace kestrin
