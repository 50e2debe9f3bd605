/*
 * Places resets among a run's position frames and times each one to its first fix and its first
 * verified fix. frame() opens an event from the frames' own states or, through campaign_frame(),
 * from the campaign's list, and hands fix frames to reached(); open_ names the one event still
 * waiting. Where time went back, frame counts are kept beside the events until finish() turns them
 * into seconds, closes the list and ranks it. Frames must come in input order, and finish() once,
 * after the last, since it adds to the totals it returns.
 */
#include "tools/kestrin_report/ttff_events.h"

#include <cmath>
#include <utility>

#include "common/nearest_rank.h"

namespace kestrin::report {

const char* reset_seen_text(ResetSeen cause) {
    switch (cause) {
        case ResetSeen::settings_report:
            return "settings report, then No pos";
        case ResetSeen::lost_position:
            return "fell to No pos";
        case ResetSeen::run_start:
            return "run begins in No pos";
        case ResetSeen::campaign:
            return "sent by the campaign";
    }
    return "";
}

const char* ttff_outcome_text(TtffOutcome outcome) {
    switch (outcome) {
        case TtffOutcome::fixed:
            return "fixed";
        case TtffOutcome::reset_again:
            return "interrupted: reset again before a fix";
        case TtffOutcome::no_fix:
            return "no fix by the end of the run";
        case TtffOutcome::not_taken:
            return "not taken by the receiver";
    }
    return "";
}

void TtffTracker::reached(TtffEvent& e, double t, bool verified) {
    // Where time went back (a receiver that lost its clock), the frames are
    // counted instead (this frame is frames_ - 1); finish() turns them into
    // seconds.
    const bool counted = t < e.at;
    // e must be an element of out_.events, not a copy: its place there is also its place in the
    // two frame count vectors.
    const std::size_t k = static_cast<std::size_t>(&e - out_.events.data());
    if (!verified) {
        // A counted fix gets 0 for now, so that ttff is set and a later fix frame or reset does
        // not take the event for one without a fix.
        e.ttff = counted ? 0 : t - e.at;
        if (e.exact) {
            const CampaignRun& r = campaign_->runs[e.run_index];
            if (r.outcome == "fixed" && r.fix_time && r.ttff) {
                // Frames carry time to 2^-26 s; the CSV writes it to 1 ms.
                e.same_fix_frame = std::fabs(*r.fix_time - t) < 0.0015;
                // A campaign fix at 500.123 s and a frame at 500.1234 s differ by 0.4 ms and are
                // one fix. When the campaign has no fix to compare, same_fix_frame stays empty and
                // the time found here stands.
                if (*e.same_fix_frame) {
                    e.ttff = r.ttff;
                }
            }
            e.ttff_upper = e.ttff;
        } else if (e.after && !counted) {
            // With the last frame before the fall at 99 s, the first "No pos" frame at 100 s and
            // the fix at 130 s, the bounds are 30 s and 31 s.
            e.ttff_upper = t - *e.after;
        }
        // frame() has already counted this frame, hence the - 1: a fall at frame 10 and a fix at
        // frame 40 give 30.
        frames_to_fix_[k] = counted ? frames_ - 1 - e.frame : none;
        e.outcome = TtffOutcome::fixed;
    } else {
        e.to_verified = counted ? 0 : t - e.at;
        frames_to_verified_[k] = counted ? frames_ - 1 - e.frame : none;
    }
    e.from_frame_count = e.from_frame_count || counted;
}

void TtffTracker::open(TtffEvent e) {
    // An event that has its fix and waits only for a verified one stays fixed; it just never gets
    // to_verified.
    if (open_ != none && !out_.events[open_].ttff) {
        out_.events[open_].outcome = TtffOutcome::reset_again;
    }
    out_.events.push_back(std::move(e));
    frames_to_fix_.push_back(none);
    frames_to_verified_.push_back(none);
    // Kept as an index, since push_back may move the events in memory.
    open_ = out_.events.size() - 1;
}

// With a campaign, a reset opens at its own moment and only a frame dated
// after it can end it.
void TtffTracker::campaign_frame(double t, int pos_stat) {
    const auto& runs = campaign_->runs;
    // The runs must be in order of time: the loop stops at the first one not before t, and
    // next_run_ never goes back. A reset dated exactly t waits for a later frame.
    for (; next_run_ < runs.size() && runs[next_run_].at < t; ++next_run_) {
        const CampaignRun& r = runs[next_run_];
        TtffEvent e;
        e.cause = ResetSeen::campaign;
        e.kind = r.kind;
        e.frame = frames_ - 1;
        e.at = r.at;
        e.exact = true;
        e.run = r.run;
        e.run_index = next_run_;
        e.campaign_outcome = r.outcome;
        if (!r.taken()) {
            // No reset happened: listed, and the reset before it goes on.
            e.outcome = TtffOutcome::not_taken;
            out_.events.push_back(e);
            // The frame counts are looked up by event number, so an event listed without open()
            // must add its two entries itself.
            frames_to_fix_.push_back(none);
            frames_to_verified_.push_back(none);
            continue;
        }
        open(e);
    }
    if (open_ == none || pos_stat < 2 || t <= out_.events[open_].at) {
        return;
    }
    // t is later than the reset here, so reached() never falls back on counting frames with a
    // campaign.
    TtffEvent& e = out_.events[open_];
    if (!e.ttff) {
        reached(e, t, false);
    }
    if (pos_stat == 3) {
        reached(e, t, true);
        open_ = none;
    }
}

void TtffTracker::frame(double t, int pos_stat) {
    const int before = last_state_;
    const double before_t = last_t_;
    const bool reported = settings_before_;
    last_state_ = pos_stat;
    last_t_ = t;
    // A settings report counts only for the frame right after it, whatever that frame's state.
    settings_before_ = false;
    const std::size_t index = frames_++;
    if (campaign_ != nullptr) {
        campaign_frame(t, pos_stat);
        return;
    }
    if (pos_stat == 0) {
        std::optional<ResetSeen> cause;
        // The report is asked first, so it opens a reset even at the run's start or amid "No pos"
        // frames, where it interrupts a reset still without a fix.
        if (reported) {
            cause = ResetSeen::settings_report;
        } else if (before < 0) {
            cause = ResetSeen::run_start;
        } else if (before != 0) {
            // State 1 is enough to fall from, though a fix below needs 2 or more.
            cause = ResetSeen::lost_position;
        }
        if (!cause) {
            return;
        }
        TtffEvent e;
        e.cause = *cause;
        e.frame = index;
        e.at = t;
        // Without an earlier frame on the same time line there is nothing to bound the reset by,
        // and finish() adds one period instead.
        if (before >= 0 && before_t <= t) {
            e.after = before_t;
        }
        open(e);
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

namespace {

TtffFigures figures_of(std::vector<std::optional<double>> ranked, std::size_t interrupted) {
    const RankedFigures r = ranked_figures(std::move(ranked));
    TtffFigures f;
    f.resets = r.count;
    f.fixed = r.values;
    f.interrupted = interrupted;
    f.mean = r.mean;
    f.p50 = r.median;
    f.p95 = r.p95;
    f.max = r.max;
    return f;
}

}  // namespace

TtffSummary TtffTracker::finish(double period) {
    if (campaign_ != nullptr) {
        // Resets after the last frame: the run ended before any could fix.
        const auto& runs = campaign_->runs;
        for (; next_run_ < runs.size(); ++next_run_) {
            TtffEvent e;
            e.cause = ResetSeen::campaign;
            e.kind = runs[next_run_].kind;
            e.frame = frames_;
            e.at = runs[next_run_].at;
            e.exact = true;
            e.run = runs[next_run_].run;
            e.run_index = next_run_;
            e.campaign_outcome = runs[next_run_].outcome;
            // Each open() interrupts the reset before it if that has no fix, so of several taken
            // resets after the last frame only the last stays no_fix.
            if (runs[next_run_].taken()) {
                open(e);
            } else {
                e.outcome = TtffOutcome::not_taken;
                out_.events.push_back(e);
                frames_to_fix_.push_back(none);
                frames_to_verified_.push_back(none);
            }
        }
    }
    out_.exact = campaign_ != nullptr;
    // Every counted reset ranks, one that never fixed after every fix, as in
    // kestrin_ttff; an interrupted one is left out.
    std::vector<std::optional<double>> lower, judged, judged_by_kind[3];
    // The slots are indexed by the value of StartKind, so the kinds must lie in 0 to 2; another
    // kind needs larger arrays and a place in the loop at the end.
    std::size_t interrupted_by_kind[3] = {0, 0, 0};
    bool kind_seen[3] = {false, false, false};
    for (std::size_t k = 0; k < out_.events.size(); ++k) {
        TtffEvent& e = out_.events[k];
        if (frames_to_fix_[k] != none) {
            e.ttff = static_cast<double>(frames_to_fix_[k]) * period;
            // The reset came after the frame before the fall: one more period.
            e.ttff_upper = static_cast<double>(frames_to_fix_[k] + 1) * period;
        }
        if (e.ttff && !e.ttff_upper) {
            e.ttff_upper = *e.ttff + period;  // no frame before the fall to bound it by
        }
        if (frames_to_verified_[k] != none) {
            e.to_verified = static_cast<double>(frames_to_verified_[k]) * period;
        }
        if (e.cause == ResetSeen::run_start || e.outcome == TtffOutcome::not_taken) {
            continue;
        }
        const auto kind = static_cast<std::size_t>(e.kind);
        kind_seen[kind] = true;
        // kind_seen is already set, so a kind whose resets were all interrupted still gets its
        // figures, with none ranked.
        if (e.outcome == TtffOutcome::reset_again) {
            ++out_.interrupted;
            ++interrupted_by_kind[kind];
            continue;
        }
        // A reset that never fixed goes in as an empty value, not left out, so that it still takes
        // a rank.
        lower.push_back(e.ttff);
        judged.push_back(e.judged_ttff());
        judged_by_kind[kind].push_back(e.judged_ttff());
    }
    const TtffFigures f = figures_of(std::move(lower), out_.interrupted);
    // This total includes the interrupted resets; the resets of all and by_kind do not.
    out_.resets = f.resets + out_.interrupted;
    out_.fixed = f.fixed;
    out_.mean = f.mean;
    out_.p50 = f.p50;
    out_.p95 = f.p95;
    out_.max = f.max;
    out_.all = figures_of(std::move(judged), out_.interrupted);
    for (const StartKind kind : {StartKind::cold, StartKind::warm, StartKind::unknown}) {
        const auto i = static_cast<std::size_t>(kind);
        if (kind_seen[i]) {
            out_.by_kind.emplace_back(
                kind, figures_of(std::move(judged_by_kind[i]), interrupted_by_kind[i]));
        }
    }
    return out_;
}

}  // namespace kestrin::report
