/*
 * Places position frames in time and reduces them to a span, a period, gaps and anomalies. Frames
 * pass from the week placer through a short queue that flags lone outliers, and then into the
 * builder, which keeps running totals and bounded lists rather than the frames. The period and the
 * gaps are worked out only at the end, from a histogram of step lengths, because a gap is defined
 * by the period. Frames must be pushed in input order, and the queue drained again once it is
 * finished.
 */
#include "tools/kestrin_report/run_timeline.h"

#include <algorithm>
#include <cmath>

#include "decoder/number_text.h"

namespace kestrin::report {

namespace {

std::string two(int v) {
    std::string s = whole(v);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string utc_text(double gps_seconds) {
    // Moves from the GPS epoch to the Unix epoch, then takes off the leap seconds in force at that
    // time.
    const CivilTime t = civil_from_unix(gps_seconds + gps_epoch_unix - gps_utc_offset(gps_seconds));
    return whole(t.year) + "-" + two(t.month) + "-" + two(t.day) + " " + two(t.hour) + ":" +
           two(t.minute) + ":" + two(t.second);
}

std::string duration_text(double seconds) {
    const double s = std::fabs(seconds);
    const std::string sign = seconds < 0 ? "-" : "";
    // Under a minute the text keeps milliseconds; from there on, tenths. 75.25 gives "1 min 15.3
    // s" and 3725 gives "1 h 02 min 05 s".
    if (s < 60) {
        return sign + shortest(round_to_ms(s)).append(" s");
    }
    const auto total = static_cast<long long>(std::floor(s));
    const double frac = std::round((s - static_cast<double>(total)) * 10) / 10;
    std::string sec = two(static_cast<int>(total % 60));
    // A fraction that rounds up to a whole second is dropped, not carried: 75.97 shows 15 s.
    // substr(1) cuts the leading zero, so 0.3 becomes ".3".
    if (frac > 0 && frac < 1) {
        sec += shortest(frac).substr(1);
    }
    if (total < 3600) {
        return sign + whole(total / 60) + " min " + sec + " s";
    }
    return sign + whole(total / 3600) + " h " + two(static_cast<int>(total / 60 % 60)) + " min " +
           sec + " s";
}

void OutlierFilter::push(double t, const PositionFrame& p) {
    pending_.push_back({t, p, false, 0});
}

bool OutlierFilter::pop(Entry& out) {
    // The first frame is judged by the two after it, the last by the two
    // before it, any other by the one before and the one after.
    const std::size_t needed = started_ ? 2 : 3;
    // False means that the front frame can't be judged yet; once finished, the rest is let out
    // with what neighbours there are.
    if (pending_.empty() || (pending_.size() < needed && !finished_)) {
        return false;
    }
    out = std::move(pending_.front());
    pending_.pop_front();
    if (pending_.size() + 1 >= needed) {
        const double a = started_ ? last_t_ : pending_[0].t;
        const double b = started_ ? pending_[0].t : pending_[1].t;
        // A frame is an outlier when its neighbours agree with each other and it agrees with
        // neither, so a lasting jump is not flagged. The frame after an outlier is exempt: in 10,
        // X, 11, X+1, 12 with X far away, 11 lies between two far times that agree, yet is kept.
        out.outlier =
            !(started_ && last_outlier_) && !near(out.t, a) && !near(out.t, b) && near(a, b);
        out.neighbour = a;
    } else if (started_ && have_before_last_ && !last_outlier_) {
        // The last frame of the run: a corrupted week there must not
        // stretch the run as it would anywhere else.
        out.outlier =
            !near(out.t, last_t_) && !near(out.t, before_last_t_) && near(last_t_, before_last_t_);
        out.neighbour = last_t_;
    }
    // The order matters: both values must be saved before started_ and last_t_ are overwritten. In
    // a run of two frames this is still false at the second, so neither is flagged.
    have_before_last_ = started_;
    before_last_t_ = last_t_;
    started_ = true;
    last_t_ = out.t;
    last_outlier_ = out.outlier;
    return true;
}

void TimelineBuilder::outlier(std::size_t index, double t, double neighbour) {
    // An outlier uses up an index but leaves the span and last_ alone, so the next step is
    // measured from the last good frame.
    ++count_;
    ++tl_.outlier_count;
    if (tl_.outliers.size() < listed_steps) {
        tl_.outliers.push_back({index, t, neighbour});
    }
}

void TimelineBuilder::frame(double t, int pos_stat) {
    const std::size_t index = count_++;
    tl_.no_pos += pos_stat == 0 ? 1 : 0;
    tl_.propag_pos += pos_stat == 1 ? 1 : 0;
    ++tl_.frames;
    if (!have_) {
        tl_.earliest = tl_.latest = t;
        have_ = true;
        last_ = t;
        return;
    }
    tl_.earliest = std::min(tl_.earliest, t);
    tl_.latest = std::max(tl_.latest, t);
    const TimeStep step{index, last_, t};
    last_ = t;
    if (step.length() < 0) {
        ++tl_.backwards_count;
        if (tl_.backwards.size() < listed_steps) {
            tl_.backwards.push_back(step);
        }
        return;
    }
    if (step.length() > 0) {
        // Steps are counted by whole milliseconds, which gives the median and the gap totals
        // without storing each step. Jumps ahead are counted here too; finish() leaves them out of
        // the gaps.
        ++ahead_[std::llround(step.length() * 1000)];
    }
    if (step.length() > leap_ahead_s) {
        ++tl_.jump_count;
        if (tl_.jumps.size() < listed_steps) {
            tl_.jumps.push_back(step);
        }
        return;
    }
    // Keep the longest steps, the earlier first among equals.
    if (longest_.size() == listed_steps && step.length() <= longest_.back().length()) {
        return;
    }
    // The list runs from longest to shortest, and upper_bound puts a new step behind its equals.
    const auto at = std::upper_bound(
        longest_.begin(), longest_.end(), step,
        [](const TimeStep& a, const TimeStep& b) { return a.length() > b.length(); });
    longest_.insert(at, step);
    if (longest_.size() > listed_steps) {
        longest_.pop_back();
    }
}

Timeline TimelineBuilder::finish(int first_era) {
    Timeline tl = tl_;
    tl.first_era = first_era;
    std::size_t n = 0;
    for (const auto& [ms, count] : ahead_) {
        n += count;
    }
    std::size_t seen = 0;
    for (const auto& [ms, count] : ahead_) {
        seen += count;
        // The period is the median step, which a few gaps don't move: five steps of 1 s and one of
        // 3 s give 1 s. This relies on ahead_ being walked in ascending order.
        if (seen > n / 2) {
            tl.period = static_cast<double>(ms) / 1000;
            break;
        }
    }
    // Without a period there is no limit to hold a gap against, so none are reported.
    if (tl.period <= 0) {
        return tl;
    }
    const double limit = gap_factor * tl.period;
    for (const auto& [ms, count] : ahead_) {
        const double length = static_cast<double>(ms) / 1000;
        if (length > limit && length <= leap_ahead_s) {
            tl.gap_count += count;
            tl.gap_total += length * static_cast<double>(count);
        }
    }
    for (const TimeStep& s : longest_) {
        if (s.length() > limit) {
            tl.gaps.push_back(s);
        }
    }
    return tl;
}

Timeline build_timeline(const std::vector<PositionFrame>& positions, double reference_unix,
                        std::optional<int> era) {
    WeekPlacer weeks(reference_unix, era);
    OutlierFilter filter;
    TimelineBuilder builder;
    OutlierFilter::Entry e;
    const auto drain = [&] {
        while (filter.pop(e)) {
            if (e.outlier) {
                builder.outlier(builder.count(), e.t, e.neighbour);
            } else {
                builder.frame(e.t, e.frame.pos_stat);
            }
        }
    };
    for (const PositionFrame& p : positions) {
        filter.push(weeks.place(p), p);
        drain();
    }
    // Releases the frames held back for lack of successors; without the second drain the end of
    // the run would be lost.
    filter.finish();
    drain();
    return builder.finish(weeks.first_era());
}

}  // namespace kestrin::report
