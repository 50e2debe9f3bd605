#include "run_timeline.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "number_text.h"

namespace kestrin::report {

namespace {

// GPS seconds at which GPS - UTC became 1, 2, ... 18 s (UTC dates of the
// leap seconds since 1980, each plus the offset in force after it).
constexpr double leap_steps[] = {
    46828801,  78364802,  109900803, 173059204,  252028805,  315187206,
    346723207, 393984008, 425520009, 457056010,  504489611,  551750412,
    599184013, 820108814, 914803215, 1025136016, 1119744017, 1167264018,
};

std::string two(int v) {
    std::string s = whole(v);
    return s.size() < 2 ? "0" + s : s;
}

int full_week_near(int wn, double week) {
    const double k = std::round((week - wn) / 1024.0);
    return wn + 1024 * static_cast<int>(std::max(0.0, k));
}

}  // namespace

int gps_utc_offset(double gps_seconds) {
    int n = 0;
    for (const double step : leap_steps) {
        n += gps_seconds >= step ? 1 : 0;
    }
    return n;
}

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
    const std::size_t n = tl.t.size();
    tl.outlier.assign(n, false);
    const auto near = [&tl](std::size_t a, std::size_t b) {
        return std::fabs(tl.t[a] - tl.t[b]) <= outlier_away_s;
    };
    for (std::size_t i = 0; n >= 3 && i < n; ++i) {
        // The neighbours: the frames before and after, or the next two for
        // the first frame. The last frame has no way back to be judged by.
        const std::size_t a = i == 0 ? 1 : i - 1;
        const std::size_t b = i == 0 ? 2 : i + 1;
        if (b >= n || tl.outlier[a] || near(i, a) || near(i, b) || !near(a, b)) {
            continue;
        }
        tl.outlier[i] = true;
        ++tl.outlier_count;
        if (tl.outliers.size() < listed_steps) {
            tl.outliers.push_back({i, tl.t[i], tl.t[a]});
        }
    }
    std::vector<std::size_t> kept;  // the frames that are not outliers
    for (std::size_t i = 0; i < n; ++i) {
        if (!tl.outlier[i]) {
            kept.push_back(i);
        }
    }
    if (kept.empty()) {
        return tl;
    }
    tl.earliest = tl.latest = tl.t[kept[0]];
    for (const std::size_t i : kept) {
        tl.earliest = std::min(tl.earliest, tl.t[i]);
        tl.latest = std::max(tl.latest, tl.t[i]);
    }

    std::vector<double> ahead;
    for (std::size_t k = 1; k < kept.size(); ++k) {
        const double step = tl.t[kept[k]] - tl.t[kept[k - 1]];
        if (step > 0) {
            ahead.push_back(step);
        }
    }
    if (!ahead.empty()) {
        auto mid = ahead.begin() + static_cast<std::ptrdiff_t>(ahead.size() / 2);
        std::nth_element(ahead.begin(), mid, ahead.end());
        tl.period = *mid;
    }
    std::vector<TimeStep> gaps;
    for (std::size_t k = 1; k < kept.size(); ++k) {
        const TimeStep step{kept[k], tl.t[kept[k - 1]], tl.t[kept[k]]};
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
