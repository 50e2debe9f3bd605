#include "run_timeline.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "number_text.h"

namespace kestrin::report {

namespace {

std::string two(int v) {
    std::string s = whole(v);
    return s.size() < 2 ? "0" + s : s;
}

int full_week_near(int wn, double week) {
    const double k = std::round((week - wn) / 1024.0);
    return wn + 1024 * static_cast<int>(std::max(0.0, k));
}

}  // namespace

std::string utc_text(double gps_seconds) {
    const double unix_s = gps_seconds + gps_epoch_unix - gps_utc_offset(gps_seconds);
    const auto whole_s = static_cast<std::time_t>(std::floor(unix_s));
    const std::tm* tm = std::gmtime(&whole_s);
    if (tm == nullptr) {
        return "?";
    }
    return whole(tm->tm_year + 1900) + "-" + two(tm->tm_mon + 1) + "-" + two(tm->tm_mday) + " " +
           two(tm->tm_hour) + ":" + two(tm->tm_min) + ":" + two(tm->tm_sec);
}

std::string duration_text(double seconds) {
    const double s = std::fabs(seconds);
    const std::string sign = seconds < 0 ? "-" : "";
    if (s < 60) {
        return sign + shortest(std::round(s * 1000) / 1000).append(" s");
    }
    const auto total = static_cast<long long>(std::floor(s));
    const double frac = std::round((s - static_cast<double>(total)) * 10) / 10;
    std::string sec = two(static_cast<int>(total % 60));
    if (frac > 0 && frac < 1) {
        sec += shortest(frac).substr(1);
    }
    if (total < 3600) {
        return sign + whole(total / 60) + " min " + sec + " s";
    }
    return sign + whole(total / 3600) + " h " + two(static_cast<int>(total / 60 % 60)) + " min " +
           sec + " s";
}

Timeline build_timeline(const std::vector<PositionFrame>& positions, double reference_unix,
                        std::optional<int> era) {
    Timeline tl;
    tl.t.reserve(positions.size());
    double last_week = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const PositionFrame& p = positions[i];
        int week = 0;
        if (i == 0) {
            if (era) {
                week = p.wn + 1024 * *era;
            } else {
                const double ref_week = (reference_unix - gps_epoch_unix) / seconds_per_week;
                week = full_week_near(p.wn, ref_week);
            }
            tl.first_era = week / 1024;
        } else {
            week = full_week_near(p.wn, last_week);
        }
        last_week = week;
        tl.t.push_back(week * seconds_per_week + p.tow);
        tl.no_pos += p.pos_stat == 0 ? 1 : 0;
        tl.propag_pos += p.pos_stat == 1 ? 1 : 0;
    }
    if (tl.t.empty()) {
        return tl;
    }
    tl.earliest = *std::min_element(tl.t.begin(), tl.t.end());
    tl.latest = *std::max_element(tl.t.begin(), tl.t.end());

    std::vector<double> ahead;
    for (std::size_t i = 1; i < tl.t.size(); ++i) {
        if (tl.t[i] > tl.t[i - 1]) {
            ahead.push_back(tl.t[i] - tl.t[i - 1]);
        }
    }
    if (!ahead.empty()) {
        auto mid = ahead.begin() + static_cast<std::ptrdiff_t>(ahead.size() / 2);
        std::nth_element(ahead.begin(), mid, ahead.end());
        tl.period = *mid;
    }
    std::vector<TimeStep> gaps;
    for (std::size_t i = 1; i < tl.t.size(); ++i) {
        const TimeStep step{i, tl.t[i - 1], tl.t[i]};
        if (step.length() < 0) {
            ++tl.backwards_count;
            if (tl.backwards.size() < listed_steps) {
                tl.backwards.push_back(step);
            }
        } else if (step.length() > leap_ahead_s) {
            ++tl.jump_count;
            if (tl.jumps.size() < listed_steps) {
                tl.jumps.push_back(step);
            }
        } else if (tl.period > 0 && step.length() > gap_factor * tl.period) {
            ++tl.gap_count;
            tl.gap_total += step.length();
            gaps.push_back(step);
        }
    }
    std::stable_sort(gaps.begin(), gaps.end(),
                     [](const TimeStep& a, const TimeStep& b) { return a.length() > b.length(); });
    gaps.resize(std::min(gaps.size(), listed_steps));
    tl.gaps = std::move(gaps);
    return tl;
}

}  // namespace kestrin::report
