#include "tools/kestrin_report/truth_interpolation.h"

#include <algorithm>
#include <cmath>

namespace kestrin::report {

namespace {

// The index i with points[i].t <= t < points[i + 1].t (t inside the span;
// the last step for t at the last epoch), trying the hint and its successor
// first.
std::size_t step_of(const TruthPoint* points, std::size_t n, double t, std::size_t hint) {
    if (t >= points[n - 1].t) {
        return n - 2;
    }
    for (std::size_t i = hint; i < n - 1 && i <= hint + 1; ++i) {
        if (points[i].t <= t && t < points[i + 1].t) {
            return i;
        }
    }
    const TruthPoint* it = std::upper_bound(points, points + n, t,
                                            [](double v, const TruthPoint& p) { return v < p.t; });
    return static_cast<std::size_t>(it - points) - 1;
}

constexpr std::size_t max_terms = 2 * std::max(lagrange_nodes, hermite_nodes);

// The polynomial through the nodes' values (and, with velocity, their
// slopes too: each node counted twice), at time 0, and its derivative.
// Newton's divided differences; times are relative to the fix.
struct Poly {
    double value = 0, slope = 0;
};
Poly newton(const double* z, const double* f, const double* d, std::size_t nodes, bool hermite) {
    double c[max_terms], zz[max_terms];
    std::size_t m = 0;
    for (std::size_t k = 0; k < nodes; ++k) {
        for (int rep = 0; rep < (hermite ? 2 : 1); ++rep) {
            zz[m] = z[k];
            c[m] = f[k];
            ++m;
        }
    }
    for (std::size_t j = 1; j < m; ++j) {
        for (std::size_t i = m - 1; i >= j; --i) {
            if (zz[i] == zz[i - j]) {
                c[i] = d[i / 2];  // only for j = 1, a node's two copies
            } else {
                c[i] = (c[i] - c[i - 1]) / (zz[i] - zz[i - j]);
            }
        }
    }
    Poly p{c[m - 1], 0};
    for (std::size_t i = m - 1; i-- > 0;) {
        p.slope = p.slope * -zz[i] + p.value;
        p.value = p.value * -zz[i] + c[i];
    }
    return p;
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
    if (pts.size() < 2) {
        return TruthAt::too_few;
    }
    return truth_at(pts.data(), pts.size(), truth.step, truth.velocity, t, out, hint);
}

TruthAt truth_at(const TruthPoint* pts, std::size_t count, double step, bool velocity, double t,
                 TruthSample& out, std::size_t& hint) {
    std::size_t i = step_of(pts, count, t, hint);
    hint = i;
    const double gap = step > 0 ? max_gap_steps * step : HUGE_VAL;
    if (pts[i + 1].t - pts[i].t > gap) {
        // A fix right at the epoch before a gap is the end of the step before.
        if (t != pts[i].t || i == 0 || pts[i].t - pts[i - 1].t > gap) {
            return TruthAt::in_gap;
        }
        --i;
    }
    // The run of epochs around the step without a gap, as many as wanted,
    // taken evenly from both sides where the run allows.
    const std::size_t want = velocity ? hermite_nodes : lagrange_nodes;
    std::size_t lo = i, hi = i + 1;  // inclusive
    while (hi - lo + 1 < want) {
        const bool can_lo = lo > 0 && pts[lo].t - pts[lo - 1].t <= gap;
        const bool can_hi = hi + 1 < count && pts[hi + 1].t - pts[hi].t <= gap;
        if (!can_lo && !can_hi) {
            break;
        }
        // Toward the side with fewer nodes from the fix.
        const bool take_lo = can_lo && (!can_hi || (i - lo) <= (hi - i - 1));
        take_lo ? --lo : ++hi;
    }
    const std::size_t n = hi - lo + 1;
    if (n < (velocity ? 2u : 3u)) {
        return TruthAt::too_few;
    }
    double z[max_terms], f[3][max_terms], d[3][max_terms];
    for (std::size_t k = 0; k < n; ++k) {
        const TruthPoint& p = pts[lo + k];
        z[k] = p.t - t;
        f[0][k] = p.x;
        f[1][k] = p.y;
        f[2][k] = p.z;
        d[0][k] = p.vx;
        d[1][k] = p.vy;
        d[2][k] = p.vz;
    }
    // The lower order: the nodes nearest the fix, two fewer (one with
    // velocity, whose nodes count twice; one when only three are there).
    const std::size_t fewer = velocity || n == 3 ? n - 1 : n - 2;
    std::size_t s = 0;
    for (std::size_t from = 1; from + fewer <= n; ++from) {
        const auto reach = [&z, fewer](std::size_t k) {
            return std::max(std::fabs(z[k]), std::fabs(z[k + fewer - 1]));
        };
        if (reach(from) < reach(s)) {
            s = from;
        }
    }
    Poly full[3];
    double sq = 0;
    for (int a = 0; a < 3; ++a) {
        full[a] = newton(z, f[a], d[a], n, velocity);
        const Poly low = newton(z + s, f[a] + s, d[a] + s, fewer, velocity);
        sq += (full[a].value - low.value) * (full[a].value - low.value);
    }
    out.x = full[0].value;
    out.y = full[1].value;
    out.z = full[2].value;
    out.vx = full[0].slope;
    out.vy = full[1].slope;
    out.vz = full[2].slope;
    out.estimate = std::sqrt(sq);
    return TruthAt::inside;
}

}  // namespace kestrin::report
