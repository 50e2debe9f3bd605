#include "run_accuracy.h"

#include <limits>

#include "truth_interpolation.h"

namespace kestrin::report {

Accuracy judge_fixes(const std::vector<PositionFrame>& positions, const std::vector<double>& t,
                     const Truth& truth, const std::vector<bool>* outlier) {
    Accuracy a;
    a.truth_velocity = truth.velocity;
    a.truth_epochs = truth.points.size();
    if (!truth.points.empty()) {
        a.truth_from = truth.points.front().t;
        a.truth_to = truth.points.back().t;
    }
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (auto* v : {&a.pos3d, &a.radial, &a.along, &a.cross, &a.vel3d}) {
        v->assign(positions.size(), none);
    }
    std::size_t hint = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const PositionFrame& p = positions[i];
        if (p.pos_stat != 2 && p.pos_stat != 3) {
            continue;
        }
        ++a.fixes;
        if (outlier != nullptr && (*outlier)[i]) {
            ++a.time_outliers;
            continue;
        }
        TruthSample s;
        switch (truth_at(truth, t[i], s, hint)) {
            case TruthAt::before_span:
                ++a.before_span;
                continue;
            case TruthAt::after_span:
                ++a.after_span;
                continue;
            case TruthAt::in_gap:
                ++a.in_gap;
                continue;
            case TruthAt::inside:
                break;
        }
        ++a.judged;
        const FixError e = fix_error(p, s, truth.velocity);
        const double values[error_kind_count] = {
            e.pos3d, e.radial, e.along, e.cross, e.north, e.east, e.up, e.vel3d.value_or(none)};
        for (const std::size_t g : {static_cast<std::size_t>(p.pos_stat == 3), std::size_t{2}}) {
            for (std::size_t k = 0; k < error_kind_count; ++k) {
                a.groups[g].stats[k].add(values[k]);
            }
        }
        a.pos3d[i] = e.pos3d;
        a.radial[i] = e.radial;
        a.along[i] = e.along;
        a.cross[i] = e.cross;
        a.vel3d[i] = e.vel3d.value_or(none);
    }
    return a;
}

}  // namespace kestrin::report
