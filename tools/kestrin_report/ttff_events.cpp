#include "ttff_events.h"

#include <utility>

#include "nearest_rank.h"

namespace kestrin::report {

const char* reset_seen_text(ResetSeen cause) {
    switch (cause) {
        case ResetSeen::settings_report:
            return "settings report, then No pos";
        case ResetSeen::lost_position:
            return "fell to No pos";
        case ResetSeen::run_start:
            return "run begins in No pos";
    }
    return "";
}

const char* ttff_outcome_text(TtffOutcome outcome) {
    switch (outcome) {
        case TtffOutcome::fixed:
            return "fixed";
        case TtffOutcome::reset_again:
            return "reset again before a fix";
        case TtffOutcome::no_fix:
            return "no fix by the end of the run";
    }
    return "";
}

void TtffTracker::reached(TtffEvent& e, double t, bool verified) {
    // Where time went back (a receiver that lost its clock), the frames are
    // counted instead (this frame is frames_ - 1); finish() turns them into
    // seconds.
    const bool counted = t < e.at;
    const std::size_t k = static_cast<std::size_t>(&e - out_.events.data());
    if (!verified) {
        e.ttff = counted ? 0 : t - e.at;
        frames_to_fix_[k] = counted ? frames_ - 1 - e.frame : none;
        e.outcome = TtffOutcome::fixed;
    } else {
        e.to_verified = counted ? 0 : t - e.at;
        frames_to_verified_[k] = counted ? frames_ - 1 - e.frame : none;
    }
    e.from_frame_count = e.from_frame_count || counted;
}

void TtffTracker::frame(double t, int pos_stat) {
    const int before = last_state_;
    const bool reported = settings_before_;
    last_state_ = pos_stat;
    settings_before_ = false;
    const std::size_t index = frames_++;
    if (pos_stat == 0) {
        std::optional<ResetSeen> cause;
        if (reported) {
            cause = ResetSeen::settings_report;
        } else if (before < 0) {
            cause = ResetSeen::run_start;
        } else if (before != 0) {
            cause = ResetSeen::lost_position;
        }
        if (!cause) {
            return;
        }
        if (open_ != none && !out_.events[open_].ttff) {
            out_.events[open_].outcome = TtffOutcome::reset_again;
        }
        TtffEvent e;
        e.cause = *cause;
        e.frame = index;
        e.at = t;
        out_.events.push_back(e);
        frames_to_fix_.push_back(none);
        frames_to_verified_.push_back(none);
        open_ = out_.events.size() - 1;
        return;
    }
    if (open_ == none || pos_stat < 2) {
        return;
    }
    TtffEvent& e = out_.events[open_];
    if (!e.ttff) {
        reached(e, t, false);
    }
    if (pos_stat == 3) {
        reached(e, t, true);
        open_ = none;
    }
}

TtffSummary TtffTracker::finish(double period) {
    // Every counted reset ranks: one that never fixed (the run ended, or
    // another reset came first) ranks after every fix, as in kestrin_ttff.
    std::vector<std::optional<double>> ranked;
    for (std::size_t k = 0; k < out_.events.size(); ++k) {
        TtffEvent& e = out_.events[k];
        if (frames_to_fix_[k] != none) {
            e.ttff = static_cast<double>(frames_to_fix_[k]) * period;
        }
        if (frames_to_verified_[k] != none) {
            e.to_verified = static_cast<double>(frames_to_verified_[k]) * period;
        }
        if (e.cause == ResetSeen::run_start) {
            continue;
        }
        ranked.push_back(e.ttff);
    }
    const RankedFigures f = ranked_figures(std::move(ranked));
    out_.resets = f.count;
    out_.fixed = f.values;
    out_.mean = f.mean;
    out_.p50 = f.median;
    out_.p95 = f.p95;
    out_.max = f.max;
    return out_;
}

}  // namespace kestrin::report
