#pragma once
// Resets seen in a run and the time from each to the next fix.
//
// From the frames alone, a reset is seen where the position frames fall to
// "No pos": after a settings report (a receiver that restarts reports its
// settings first), or right after a frame that had a position ("GPS pos",
// "Verif GPS pos" or "Propag pos"). A run that begins in "No pos" begins
// with a start whose moment is unknown: it is listed but left out of the
// statistics. The reset happened between the last frame before the fall and
// the first "No pos" frame, so its TTFF (to the first frame in "GPS pos" or
// "Verif GPS pos") has two bounds: from the first "No pos" frame (the lower
// bound, at most one frame period short) and from the last frame before the
// fall (the conservative bound, which a verdict uses). When the frames' time
// goes back between the two (a receiver that lost its clock), the TTFF is the
// number of frames times the frame period instead.
//
// Given a kestrin_ttff campaign (campaign.h), the resets are the campaign's,
// at their exact moments on the receiver's time line and with their start
// kinds; each ends at the first fix frame whose GPS time is after it, so a
// stale frame of the old fix sent after the reset does not end it.
//
// A reset followed by another before any fix is interrupted: listed,
// counted as such and left out of the statistics and the verdict.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/kestrin_report/campaign.h"

namespace kestrin::report {

enum class ResetSeen {
    settings_report,  // a settings report, then "No pos"
    lost_position,    // "No pos" right after a position
    run_start,        // the run begins in "No pos"
    campaign,         // a reset the campaign sent
};
const char* reset_seen_text(ResetSeen cause);

enum class TtffOutcome {
    fixed,
    reset_again,  // another reset came first: interrupted
    no_fix,       // the run ended first
    not_taken,    // the campaign says the receiver rejected it or did not answer
};
const char* ttff_outcome_text(TtffOutcome outcome);

struct TtffEvent {
    ResetSeen cause = ResetSeen::lost_position;
    StartKind kind = StartKind::unknown;
    std::size_t frame = 0;        // index of the first "No pos" frame (in the frames given)
    double at = 0;                // its GPS time; the campaign's reset moment when exact
    std::optional<double> after;  // the last frame before the fall: the reset came after it
    TtffOutcome outcome = TtffOutcome::no_fix;
    std::optional<double> ttff;         // s, to "GPS pos" or better, from `at` (lower bound)
    std::optional<double> ttff_upper;   // s, from `after` (conservative bound)
    std::optional<double> to_verified;  // s, to "Verif GPS pos"
    bool from_frame_count = false;      // time went back: frames x period
    bool exact = false;                 // the reset's moment is the campaign's
    int run = 0;                        // the campaign's run number
    std::size_t run_index = 0;          // into the campaign's runs
    // With a campaign: whether the first fix frame found after the reset is
    // the one the campaign names (week and time of week). When it is, the
    // TTFF is the campaign's own figure, as kestrin_ttff measured and
    // printed it; when not, it is timed here and the disagreement is said.
    std::optional<bool> same_fix_frame;
    std::string campaign_outcome;  // as the campaign's CSV says it

    bool counted() const {
        return cause != ResetSeen::run_start && outcome != TtffOutcome::reset_again &&
               outcome != TtffOutcome::not_taken;
    }
    // The figure a verdict uses: exact, or the conservative bound.
    std::optional<double> judged_ttff() const { return exact ? ttff : ttff_upper; }
};

// The statistics of one kind of start (or of all), over the counted resets.
struct TtffFigures {
    std::size_t resets = 0;       // counted
    std::size_t fixed = 0;        // of those
    std::size_t interrupted = 0;  // not counted
    // Of the judged figures (exact or conservative), by nearest rank with
    // the resets that never fixed ranked after every fix, as above.
    std::optional<double> mean, p50, p95, max;
};

struct TtffSummary {
    std::vector<TtffEvent> events;  // in input order
    std::size_t resets = 0;         // events but a run start and resets not taken
    std::size_t fixed = 0;          // of those
    std::size_t interrupted = 0;    // of those: another reset came before a fix
    // From the first "No pos" frame (the lower bound; exact with a
    // campaign), by nearest rank over the counted resets but the interrupted
    // (nearest_rank.h): a reset that never fixed ranks after every fix, and
    // a figure whose rank falls on one is nothing, as the maximum is once
    // one did not fix. The mean is over the fixed resets; nothing when none
    // fixed.
    std::optional<double> mean, p50, p95, max;
    bool exact = false;  // the resets are a campaign's
    TtffFigures all;     // the judged figures of every counted reset
    // Per start kind, in the order cold, warm, unknown; only kinds that occur.
    std::vector<std::pair<StartKind, TtffFigures>> by_kind;
    const TtffFigures* of(StartKind k) const {
        for (const auto& [kind, f] : by_kind) {
            if (kind == k) {
                return &f;
            }
        }
        return nullptr;
    }
};

// The resets of a run taken one position frame at a time, in input order.
// Memory grows with the number of resets, not of frames.
class TtffTracker {
  public:
    TtffTracker() = default;
    // The resets are the campaign's (which must outlive the tracker).
    explicit TtffTracker(const Campaign* campaign) : campaign_(campaign) {}
    // A settings report came after the frame given last.
    void settings_report() { settings_before_ = true; }
    void frame(double t, int pos_stat);
    // period: the run's frame period, for a TTFF where time went back.
    TtffSummary finish(double period);

  private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    void reached(TtffEvent& e, double t, bool verified);
    void open(TtffEvent e);
    void campaign_frame(double t, int pos_stat);

    TtffSummary out_;
    std::vector<std::size_t> frames_to_fix_, frames_to_verified_;  // per event
    std::size_t frames_ = 0;                                       // frames given so far
    std::size_t open_ = none;  // event still waiting for "Verif GPS pos"
    int last_state_ = -1;      // -1: no frame yet
    double last_t_ = 0;
    bool settings_before_ = false;
    const Campaign* campaign_ = nullptr;
    std::size_t next_run_ = 0;  // the campaign's next reset not yet placed
};

}  // namespace kestrin::report
