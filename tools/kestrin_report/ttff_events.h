#pragma once
// Resets seen in a run and the time from each to the next fix.
//
// A reset is seen where the position frames fall to "No pos": after a
// settings report (a receiver that restarts reports its settings first),
// or right after a frame that had a position ("GPS pos", "Verif GPS pos" or
// "Propag pos"). A run that begins in "No pos" begins with a start whose
// moment is unknown: it is listed but left out of the statistics. The reset's
// moment is the time of its first "No pos" frame; its TTFF runs from there
// to the first frame in "GPS pos" or "Verif GPS pos" (the time to "Verif GPS
// pos" is listed too). The resolution is one frame period: the reset itself
// happened up to one period before its first frame. When the frames' time
// goes back between the two (a receiver that lost its clock), the TTFF is
// the number of frames times the frame period instead.
#include <cstddef>
#include <optional>
#include <vector>

namespace kestrin::report {

enum class ResetSeen {
    settings_report,  // a settings report, then "No pos"
    lost_position,    // "No pos" right after a position
    run_start,        // the run begins in "No pos"
};
const char* reset_seen_text(ResetSeen cause);

enum class TtffOutcome {
    fixed,
    reset_again,  // another reset came first
    no_fix,       // the run ended first
};
const char* ttff_outcome_text(TtffOutcome outcome);

struct TtffEvent {
    ResetSeen cause = ResetSeen::lost_position;
    std::size_t frame = 0;  // index of the first "No pos" frame (in the frames given)
    double at = 0;          // its GPS time
    TtffOutcome outcome = TtffOutcome::no_fix;
    std::optional<double> ttff;         // s, to "GPS pos" or better
    std::optional<double> to_verified;  // s, to "Verif GPS pos"
    bool from_frame_count = false;      // time went back: frames x period
};

struct TtffSummary {
    std::vector<TtffEvent> events;  // in input order
    std::size_t resets = 0;         // events but a run start
    std::size_t fixed = 0;          // of those
    // Nearest rank over the counted resets (nearest_rank.h): a reset that
    // never fixed ranks after every fix, and a figure whose rank falls on
    // one is nothing, as the maximum is once one did not fix. The mean is
    // over the fixed resets; nothing when none fixed.
    std::optional<double> mean, p50, p95, max;
};

// The resets of a run taken one position frame at a time, in input order.
// Memory grows with the number of resets, not of frames.
class TtffTracker {
  public:
    // A settings report came after the frame given last.
    void settings_report() { settings_before_ = true; }
    void frame(double t, int pos_stat);
    // period: the run's frame period, for a TTFF where time went back.
    TtffSummary finish(double period);

  private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    void reached(TtffEvent& e, double t, bool verified);

    TtffSummary out_;
    std::vector<std::size_t> frames_to_fix_, frames_to_verified_;  // per event
    std::size_t frames_ = 0;                                       // frames given so far
    std::size_t open_ = none;  // event still waiting for "Verif GPS pos"
    int last_state_ = -1;      // -1: no frame yet
    bool settings_before_ = false;
};

}  // namespace kestrin::report
