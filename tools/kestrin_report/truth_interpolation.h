#pragma once
// The truth at a fix's time, interpolated as orbit people do, with an
// estimate of the interpolation's own error.
//
// Without velocity in the file: a Lagrange polynomial through the
// lagrange_nodes epochs around the fix (degree 9, as for precise orbit
// files); the truth's velocity is its derivative. With velocity: a Hermite
// polynomial through the hermite_nodes epochs around the fix, matching both
// position and velocity at each (degree 7); velocity again its derivative.
// The estimate of the interpolation error is the distance between that
// polynomial and the one of two nodes fewer (the outermost dropped): the
// lower order's error, which bounds the higher order's from above as long as
// the series converges (it does wherever the epochs are dense enough to
// interpolate at all). Nodes never reach across a gap: a step of the truth
// longer than max_gap_steps times its usual step ends the run of nodes, and
// a fix inside such a step is not judged. A fix whose run of epochs holds
// fewer than three (without velocity) or two (with) is not judged either:
// there is nothing to estimate the error from.
#include <cstddef>

#include "tools/kestrin_report/truth_reader.h"

namespace kestrin::report {

constexpr double max_gap_steps = 3.0;  // a truth step longer than this many usual steps is a gap
constexpr std::size_t lagrange_nodes = 10;
constexpr std::size_t hermite_nodes = 4;

enum class TruthAt {
    inside,
    before_span,
    after_span,
    in_gap,
    too_few,  // fewer epochs around the fix than an error estimate needs
};

struct TruthSample {
    double x = 0, y = 0, z = 0;
    double vx = 0, vy = 0, vz = 0;
    double estimate = 0;  // m: the interpolation's error, estimated
};

// truth.points ascending (as the reader gives them). hint: the index of the
// step found last time, or anything; keeps a walk in time order at O(1).
TruthAt truth_at(const Truth& truth, double t, TruthSample& out, std::size_t& hint);

// The same on a stretch of a truth's epochs, pts[0..count) (count at least
// two), with t inside it: the stretch must hold truth_margin epochs on each
// side of the step around t where the whole truth has them, and begin or end
// where the truth does otherwise. step and velocity: the whole truth's.
constexpr std::size_t truth_margin = 2 * lagrange_nodes;
TruthAt truth_at(const TruthPoint* pts, std::size_t count, double step, bool velocity, double t,
                 TruthSample& out, std::size_t& hint);

}  // namespace kestrin::report
