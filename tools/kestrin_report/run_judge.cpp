/*
 * Passes each position frame to the reset tracker, the accuracy builder and the thermal analysis,
 * in that order of use. Whether accuracy_ is set decides the path: without a truth, no errors are
 * computed and the plots stay empty. The factories at the end make a new judge, with state of its
 * own, at each call.
 */
#include "tools/kestrin_report/run_judge.h"

#include <algorithm>
#include <cmath>

namespace kestrin::report {

RunJudge::RunJudge(const Truth* truth, const Campaign* campaign, const JudgeSettings& settings,
                   const PlateauSettings& plateaus)
    : ttff_(campaign), thermal_(plateaus, truth != nullptr) {
    if (truth != nullptr) {
        accuracy_.emplace(*truth, settings);
    }
}

RunJudge::RunJudge(const TruthIndex& truth, TruthOpener open, const Campaign* campaign,
                   const JudgeSettings& settings, const PlateauSettings& plateaus)
    : ttff_(campaign), thermal_(plateaus, true) {
    accuracy_.emplace(truth, std::move(open), settings);
}

void RunJudge::fix(double t, const PositionFrame& p) {
    ttff_.frame(t, p.pos_stat);
    if (p.kind == FrameKind::ecef_pos_velocity_status) {
        // The first reading sets both ends of the range.
        if (!temperature_) {
            temperature_.emplace(p.rx_temp, p.rx_temp);
        }
        temperature_->first = std::min(temperature_->first, p.rx_temp);
        temperature_->second = std::max(temperature_->second, p.rx_temp);
    }
    if (!accuracy_) {
        thermal_.fix(t, p, no_value);
        return;
    }
    // Series without an error keep no_value, so the frame still reaches the thermal analysis and
    // the plots.
    double v[error_series_count] = {no_value, no_value, no_value, no_value, no_value};
    if (const auto e = accuracy_->fix(t, p)) {
        v[e_pos3d] = e->pos3d;
        v[e_radial] = e->radial;
        v[e_along] = e->along;
        v[e_cross] = e->cross;
        v[e_vel3d] = e->vel3d.value_or(no_value);
    }
    thermal_.fix(t, p, v[e_pos3d]);
    // The step is 0 for the first frame and when time stands still or goes back: times 10, 11, 9,
    // 10 give steps 0, 1, 0, 1.
    const double step = !std::isnan(last_t_) && t > last_t_ ? t - last_t_ : 0;
    last_t_ = t;
    plots_.add(t, v, nullptr, 0, no_value, 0, step);
}

VisitorFactory run_judges(const Truth* truth, const Campaign* campaign,
                          const JudgeSettings& settings, const PlateauSettings& plateaus) {
    return [truth, campaign, settings, plateaus] {
        return std::make_unique<RunJudge>(truth, campaign, settings, plateaus);
    };
}

VisitorFactory run_judges(const TruthIndex& truth, TruthOpener open, const Campaign* campaign,
                          const JudgeSettings& settings, const PlateauSettings& plateaus) {
    // The index is held by reference and must outlive the factory; open is copied for each judge.
    return [&truth, open, campaign, settings, plateaus] {
        return std::make_unique<RunJudge>(truth, open, campaign, settings, plateaus);
    };
}

}  // namespace kestrin::report
