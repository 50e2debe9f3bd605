#pragma once
// The 10-bit week of the frames placed on the full GPS time line: one rule
// for every tool (kestrin_decode's sentences and tracks, kestrin_report's
// time line), so that the same capture gets the same dates everywhere.
//
// The frames carry the week modulo 1024 (19.6 years). The first frame takes
// the 1024-week era given (--week-era), else the era that puts it nearest a
// moment known to be near the run (a capture's file date; the clock for a
// port read live). Later frames take the era that puts them closest to the
// frame before, so a roll-over of the 10-bit count inside the run goes on
// smoothly (1023 is followed by 1024, not by 0) and a week jump stays a jump.
#include <optional>
#include <string>

#include "decoder/message_set.h"

namespace kestrin {

// The range --week-era takes: era 0 began in 1980, era 63 ends after 3200.
constexpr int max_week_era = 63;
// A first frame placed by date further than this from the reference moment
// (about five years) may well be in another era: the placement is a guess.
constexpr int guessed_weeks = 260;

class WeekPlacer {
  public:
    // reference_unix: the moment near the run (Unix seconds); era: the
    // 1024-week era of the first frame when the user knows it.
    WeekPlacer(double reference_unix, std::optional<int> era)
        : reference_unix_(reference_unix), era_(era) {}

    // The full week of a frame's 10-bit week wn.
    int full_week(int wn);
    // GPS seconds of the frame (since the GPS epoch).
    double place(const PositionFrame& p) { return full_week(p.wn) * 604800.0 + p.tow; }

    bool started() const { return started_; }
    int first_era() const { return first_era_; }
    int first_week() const { return first_week_; }
    // When the first frame was placed by date alone and lies far from it,
    // the line that says so (without the program's name); else empty.
    // reference_what: "the file's date", "the clock".
    std::string guess_note(const std::string& reference_what) const;

  private:
    double reference_unix_;
    std::optional<int> era_;
    bool started_ = false;
    int first_era_ = 0;
    int first_week_ = 0;
    int last_week_ = 0;
};

}  // namespace kestrin
