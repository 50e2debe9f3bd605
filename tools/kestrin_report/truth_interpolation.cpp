#include "truth_interpolation.h"

#include <algorithm>

namespace kestrin::report {

namespace {

// The index i with points[i].t <= t < points[i + 1].t (t inside the span and
// not at the last epoch), trying the hint and its successor first.
std::size_t step_of(const std::vector<TruthPoint>& points, double t, std::size_t hint) {
    for (std::size_t i = hint; i < points.size() - 1 && i <= hint + 1; ++i) {
        if (points[i].t <= t && t < points[i + 1].t) {
            return i;
        }
    }
    const auto it = std::upper_bound(points.begin(), points.end(), t,
                                     [](double v, const TruthPoint& p) { return v < p.t; });
    return static_cast<std::size_t>(it - points.begin()) - 1;
}

}  // namespace

TruthAt truth_at(const Truth& truth, double t, TruthSample& out, std::size_t& hint) {
    const auto& pts = truth.points;
    if (pts.empty() || t < pts.front().t) {
        return TruthAt::before_span;
    }
    if (t > pts.back().t) {
        return TruthAt::after_span;
    }
    if (t == pts.back().t) {
        const TruthPoint& p = pts.back();
        out = {p.x, p.y, p.z, p.vx, p.vy, p.vz};
        if (!truth.velocity && pts.size() > 1) {
            // The velocity of the last step, as inside it.
            const TruthPoint& a = pts[pts.size() - 2];
            const double h = p.t - a.t;
            out.vx = (p.x - a.x) / h;
            out.vy = (p.y - a.y) / h;
            out.vz = (p.z - a.z) / h;
        }
        return TruthAt::inside;
    }
    const std::size_t i = step_of(pts, t, hint);
    hint = i;
    const TruthPoint& a = pts[i];
    const TruthPoint& b = pts[i + 1];
    const double h = b.t - a.t;
    if (truth.step > 0 && h > max_gap_steps * truth.step) {
        return TruthAt::in_gap;
    }
    const double s = (t - a.t) / h;
    if (!truth.velocity) {
        out.x = a.x + (b.x - a.x) * s;
        out.y = a.y + (b.y - a.y) * s;
        out.z = a.z + (b.z - a.z) * s;
        out.vx = (b.x - a.x) / h;
        out.vy = (b.y - a.y) / h;
        out.vz = (b.z - a.z) / h;
        return TruthAt::inside;
    }
    // Hermite basis and its derivative (per unit of s).
    const double s2 = s * s, s3 = s2 * s;
    const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s;
    const double h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    const double d00 = 6 * s2 - 6 * s, d10 = 3 * s2 - 4 * s + 1;
    const double d01 = -6 * s2 + 6 * s, d11 = 3 * s2 - 2 * s;
    const auto pos = [&](double pa, double va, double pb, double vb) {
        return h00 * pa + h10 * h * va + h01 * pb + h11 * h * vb;
    };
    const auto vel = [&](double pa, double va, double pb, double vb) {
        return (d00 * pa + d01 * pb) / h + d10 * va + d11 * vb;
    };
    out.x = pos(a.x, a.vx, b.x, b.vx);
    out.y = pos(a.y, a.vy, b.y, b.vy);
    out.z = pos(a.z, a.vz, b.z, b.vz);
    out.vx = vel(a.x, a.vx, b.x, b.vx);
    out.vy = vel(a.y, a.vy, b.y, b.vy);
    out.vz = vel(a.z, a.vz, b.z, b.vz);
    return TruthAt::inside;
}

}  // namespace kestrin::report
