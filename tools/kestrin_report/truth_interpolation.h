#pragma once
// The truth at a fix's time. Between two epochs of a truth with velocity the
// position is a cubic Hermite curve through both positions with both
// velocities as its slopes (exact for any motion whose position is a cubic
// in time over the step), and the velocity is that curve's derivative.
// Without velocity the position is interpolated linearly and the velocity is
// the step's mean velocity (the difference of the two positions over the
// step). A fix before the first epoch, after the last, or inside a step
// longer than max_gap_steps times the usual step is not judged.
#include <cstddef>

#include "truth_reader.h"

namespace kestrin::report {

constexpr double max_gap_steps = 3.0;  // a truth step longer than this many usual steps is a gap

enum class TruthAt {
    inside,
    before_span,
    after_span,
    in_gap,
};

struct TruthSample {
    double x = 0, y = 0, z = 0;
    double vx = 0, vy = 0, vz = 0;
};

// truth.points ascending (as the reader gives them). hint: the index of the
// step found last time, or anything; keeps a walk in time order at O(1).
TruthAt truth_at(const Truth& truth, double t, TruthSample& out, std::size_t& hint);

}  // namespace kestrin::report
