#pragma once
// The run on the GPS time line: the 10-bit week placed in its 1024-week era,
// the usual step between position frames, the gaps, the steps where time
// went backwards or leapt ahead, and the time without a position.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "decoder/gps_week.h"
#include "decoder/message_set.h"
#include "decoder/utc_time.h"

namespace kestrin::report {

using kestrin::gps_epoch_unix;
using kestrin::seconds_per_week;
constexpr double gap_factor = 1.5;        // a step this many periods long is a gap
constexpr double leap_ahead_s = 86400.0;  // a step longer than this is a jump, not a gap
constexpr std::size_t listed_steps = 10;  // gaps and jumps listed at most
// A frame whose time lies more than this away from both neighbours while
// they lie within it of each other is an outlier: a time that jumped away and
// straight back, as a corrupted week or time of week that passed the CRC
// gives. It is listed, and left out of the span, the steps and the plots.
constexpr double outlier_away_s = 600.0;

// GPS minus UTC, in seconds, at a moment of GPS time, from the table of leap
// seconds.
using kestrin::gps_utc_offset;
// "2024-03-01 12:00:05" (UTC) for a moment of GPS time.
std::string utc_text(double gps_seconds);
// "12 h 00 min 05 s", "3 min 00.5 s", "0.25 s".
std::string duration_text(double seconds);

// One step from the position frame before (in input order, outliers left
// out) to position frame index (0-based, in input order).
struct TimeStep {
    std::size_t index = 0;
    double from = 0, to = 0;  // GPS seconds
    double length() const { return to - from; }
};

struct Outlier {
    std::size_t index = 0;  // position frame
    double t = 0;           // its time, GPS seconds
    double before = 0;      // the time of the frame before it (after it, for the first)
};

// The run's time line, built frame by frame (TimelineBuilder) in memory that
// does not grow with the run: counts, the usual step, and the few steps that
// are listed.
struct Timeline {
    std::size_t frames = 0;  // position frames on the time line (outliers not counted)
    int first_era = 0;       // 1024-week era of the first frame
    double period = 0;       // the usual step (median of the steps ahead); 0 below two frames
    double earliest = 0, latest = 0;
    std::vector<TimeStep> gaps;  // longest first, at most listed_steps
    std::size_t gap_count = 0;
    double gap_total = 0;
    std::vector<TimeStep> backwards;  // time went back (in input order, at most listed_steps)
    std::size_t backwards_count = 0;
    std::vector<TimeStep> jumps;  // ahead by more than leap_ahead_s
    std::size_t jump_count = 0;
    std::vector<Outlier> outliers;  // in input order, at most listed_steps
    std::size_t outlier_count = 0;
    std::size_t no_pos = 0, propag_pos = 0;  // frames in state "No pos" / "Propag pos"
};

// The 10-bit week placed by the one rule of every tool (gps_week.h).
using kestrin::WeekPlacer;

// Tells outliers from the frames around them, one frame late (two for the
// first frame): each frame given to push() comes out of pop() once its
// neighbours have been seen, marked as an outlier or not; finish() lets the
// last ones out.
class OutlierFilter {
  public:
    struct Entry {
        double t = 0;
        PositionFrame frame;
        bool outlier = false;
        double neighbour = 0;  // the time it was judged against
    };
    void push(double t, const PositionFrame& p);
    void finish() { finished_ = true; }
    // The next decided frame, if one is.
    bool pop(Entry& out);

  private:
    bool near(double a, double b) const { return std::fabs(a - b) <= outlier_away_s; }
    std::deque<Entry> pending_;
    bool started_ = false;  // the first frame has been decided
    bool finished_ = false;
    double last_t_ = 0;  // the frame decided last
    bool last_outlier_ = false;
    bool have_before_last_ = false;
    double before_last_t_ = 0;  // the one before it
};

// The time line, one frame at a time (in input order, outliers already out).
class TimelineBuilder {
  public:
    void frame(double t, int pos_stat);
    void outlier(std::size_t index, double t, double neighbour);
    Timeline finish(int first_era);
    std::size_t count() const { return count_; }

  private:
    Timeline tl_;
    std::size_t count_ = 0;  // frames seen, outliers included (for the indexes)
    bool have_ = false;
    double last_ = 0;
    // Steps ahead by length in milliseconds: the median and the gaps come
    // from it once the run is over. It grows with the number of different
    // step lengths, not with the run.
    std::map<std::int64_t, std::size_t> ahead_;
    std::vector<TimeStep> longest_;  // the longest steps ahead up to a day, longest first
};

// All of it over a whole list of frames.
Timeline build_timeline(const std::vector<PositionFrame>& positions, double reference_unix,
                        std::optional<int> era);

}  // namespace kestrin::report
