#include "run_judge.h"

#include <cmath>

namespace kestrin::report {

RunJudge::RunJudge(const Truth* truth) {
    if (truth != nullptr) {
        accuracy_.emplace(*truth);
    }
}

void RunJudge::fix(double t, const PositionFrame& p) {
    ttff_.frame(t, p.pos_stat);
    if (!accuracy_) {
        return;
    }
    double v[error_series_count] = {no_value, no_value, no_value, no_value, no_value};
    if (const auto e = accuracy_->fix(t, p)) {
        v[e_pos3d] = e->pos3d;
        v[e_radial] = e->radial;
        v[e_along] = e->along;
        v[e_cross] = e->cross;
        v[e_vel3d] = e->vel3d.value_or(no_value);
    }
    const double step = !std::isnan(last_t_) && t > last_t_ ? t - last_t_ : 0;
    last_t_ = t;
    plots_.add(t, v, nullptr, 0, no_value, 0, step);
}

VisitorFactory run_judges(const Truth* truth) {
    return [truth] { return std::make_unique<RunJudge>(truth); };
}

}  // namespace kestrin::report
