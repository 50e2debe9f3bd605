/*
 * Judges position fixes one at a time against a truth that is either held whole or read along
 * through a cursor. Both constructors fill the same descriptive fields, and fix() uses the cursor
 * whenever there is one. Each fix ends either in judged or in exactly one refusal counter, so
 * fixes equals judged plus not_judged().
 */
#include "tools/kestrin_report/run_accuracy.h"

#include <algorithm>
#include <limits>

#include "tools/kestrin_report/truth_interpolation.h"

namespace kestrin::report {

// Keeps a pointer to the truth, which must outlive the builder. With no points, the truth's span
// stays 0 to 0.
AccuracyBuilder::AccuracyBuilder(const Truth& truth, const JudgeSettings& settings)
    : truth_(&truth), velocity_(truth.velocity) {
    a_.max_estimate = settings.max_estimate;
    a_.truth_velocity = truth.velocity;
    a_.truth_epochs = truth.points.size();
    if (!truth.points.empty()) {
        a_.truth_from = truth.points.front().t;
        a_.truth_to = truth.points.back().t;
    }
}

AccuracyBuilder::AccuracyBuilder(const TruthIndex& truth, TruthOpener open,
                                 const JudgeSettings& settings)
    : cursor_(std::make_unique<TruthCursor>(truth, std::move(open))), velocity_(truth.velocity) {
    a_.max_estimate = settings.max_estimate;
    a_.truth_velocity = truth.velocity;
    a_.truth_epochs = truth.epochs;
    a_.truth_from = truth.from;
    a_.truth_to = truth.to;
}

std::optional<FixError> AccuracyBuilder::fix(double t, const PositionFrame& p) {
    if (p.pos_stat != 2 && p.pos_stat != 3) {
        return std::nullopt;
    }
    ++a_.fixes;
    TruthSample s;
    switch (cursor_ ? cursor_->at(t, s) : truth_at(*truth_, t, s, hint_)) {
        case TruthAt::before_span:
            ++a_.before_span;
            return std::nullopt;
        case TruthAt::after_span:
            ++a_.after_span;
            return std::nullopt;
        case TruthAt::in_gap:
            ++a_.in_gap;
            return std::nullopt;
        case TruthAt::too_few:
            ++a_.too_few;
            return std::nullopt;
        case TruthAt::inside:
            break;
    }
    // Written as a negation so that a NaN estimate is refused too.
    if (!(s.estimate <= a_.max_estimate)) {
        ++a_.over_estimate;
        return std::nullopt;
    }
    a_.largest_estimate = std::max(a_.largest_estimate, s.estimate);
    ++a_.judged;
    const FixError e = fix_error(p, s, velocity_);
    // The order must follow ErrorKind, because ErrorGroup::of() indexes stats by it. A fix without
    // a velocity error passes NaN in the last place.
    const double values[error_kind_count] = {
        e.pos3d, e.radial, e.along, e.cross,
        e.north, e.east,   e.up,    e.vel3d.value_or(std::numeric_limits<double>::quiet_NaN())};
    // Adds each fix twice: pos_stat 2 goes to groups 0 and 2, pos_stat 3 to groups 1 and 2.
    for (const std::size_t g : {static_cast<std::size_t>(p.pos_stat == 3), std::size_t{2}}) {
        for (std::size_t k = 0; k < error_kind_count; ++k) {
            a_.groups[g].stats[k].add(values[k]);
        }
    }
    return e;
}

}  // namespace kestrin::report
