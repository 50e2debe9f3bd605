#pragma once
// The run on the GPS time line: the 10-bit week placed in its 1024-week era,
// the usual step between position frames, the gaps, the steps where time
// went backwards or leapt ahead, and the time without a position.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "message_set.h"
#include "utc_time.h"

namespace kestrin::report {

using kestrin::gps_epoch_unix;
using kestrin::seconds_per_week;
constexpr double gap_factor = 1.5;        // a step this many periods long is a gap
constexpr double leap_ahead_s = 86400.0;  // a step longer than this is a jump, not a gap
constexpr std::size_t listed_steps = 10;  // gaps and jumps listed at most

// GPS minus UTC, in seconds, at a moment of GPS time, from the table of leap
// seconds.
using kestrin::gps_utc_offset;
// "2024-03-01 12:00:05" (UTC) for a moment of GPS time.
std::string utc_text(double gps_seconds);
// "12 h 00 min 05 s", "3 min 00.5 s", "0.25 s".
std::string duration_text(double seconds);

// One step from position frame index - 1 to position frame index.
struct TimeStep {
    std::size_t index = 0;
    double from = 0, to = 0;  // GPS seconds
    double length() const { return to - from; }
};

struct Timeline {
    std::vector<double> t;  // GPS seconds since the GPS epoch, one per position frame
    int first_era = 0;      // 1024-week era of the first frame
    double period = 0;      // the usual step (median of the steps ahead); 0 below two frames
    double earliest = 0, latest = 0;
    std::vector<TimeStep> gaps;  // longest first, at most listed_steps
    std::size_t gap_count = 0;
    double gap_total = 0;
    std::vector<TimeStep> backwards;  // time went back (in input order, at most listed_steps)
    std::size_t backwards_count = 0;
    std::vector<TimeStep> jumps;  // ahead by more than leap_ahead_s
    std::size_t jump_count = 0;
    std::size_t no_pos = 0, propag_pos = 0;  // frames in state "No pos" / "Propag pos"
};

// reference_unix: a moment near the run (the file's date) that picks the
// era of the first frame, unless era is given. Later frames take the era that
// puts them closest to the frame before, so a week rollover inside the run
// goes on smoothly and a week jump stays a jump.
Timeline build_timeline(const std::vector<PositionFrame>& positions, double reference_unix,
                        std::optional<int> era);

}  // namespace kestrin::report
