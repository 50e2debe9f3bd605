#include "ttff_events.h"

#include <algorithm>
#include <numeric>

#include "error_statistics.h"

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

TtffSummary ttff_events(const std::vector<PositionFrame>& positions, const std::vector<double>& t,
                        const std::vector<SettingsEvent>& settings, double period,
                        const std::vector<bool>* outlier) {
    TtffSummary out;
    std::size_t next_settings = 0;
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t open = none;  // event still waiting for "Verif GPS pos"
    const auto elapsed = [&](const TtffEvent& e, std::size_t i, bool& counted) {
        counted = t[i] < e.at;
        return counted ? static_cast<double>(i - e.frame) * period : t[i] - e.at;
    };
    constexpr std::size_t no_frame = static_cast<std::size_t>(-1);
    std::size_t previous = no_frame;  // the last frame looked at
    bool settings_before = false;     // since that frame
    for (std::size_t i = 0; i < positions.size(); ++i) {
        while (next_settings < settings.size() && settings[next_settings].after <= i) {
            settings_before = settings_before || settings[next_settings].after == i;
            ++next_settings;
        }
        if (outlier != nullptr && (*outlier)[i]) {
            continue;
        }
        const int state = positions[i].pos_stat;
        const std::size_t before = previous;
        const bool reported = settings_before;
        previous = i;
        settings_before = false;
        if (state == 0) {
            std::optional<ResetSeen> cause;
            if (reported) {
                cause = ResetSeen::settings_report;
            } else if (before == no_frame) {
                cause = ResetSeen::run_start;
            } else if (positions[before].pos_stat != 0) {
                cause = ResetSeen::lost_position;
            }
            if (cause) {
                if (open != none && !out.events[open].ttff) {
                    out.events[open].outcome = TtffOutcome::reset_again;
                }
                TtffEvent e;
                e.cause = *cause;
                e.frame = i;
                e.at = t[i];
                out.events.push_back(e);
                open = out.events.size() - 1;
            }
            continue;
        }
        if (open == none || state < 2) {
            continue;
        }
        TtffEvent& e = out.events[open];
        bool counted = false;
        if (!e.ttff) {
            e.ttff = elapsed(e, i, counted);
            e.from_frame_count = counted;
            e.outcome = TtffOutcome::fixed;
        }
        if (state == 3) {
            e.to_verified = elapsed(e, i, counted);
            e.from_frame_count = e.from_frame_count || counted;
            open = none;
        }
    }
    std::vector<double> fixed;
    for (const TtffEvent& e : out.events) {
        if (e.cause == ResetSeen::run_start) {
            continue;
        }
        ++out.resets;
        if (e.ttff) {
            fixed.push_back(*e.ttff);
        }
    }
    out.fixed = fixed.size();
    if (!fixed.empty()) {
        out.mean =
            std::accumulate(fixed.begin(), fixed.end(), 0.0) / static_cast<double>(fixed.size());
        out.p50 = nearest_rank(fixed, 50);
        out.p95 = nearest_rank(fixed, 95);
        out.max = *std::max_element(fixed.begin(), fixed.end());
    }
    return out;
}

}  // namespace kestrin::report
