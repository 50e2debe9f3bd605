/*
 * Keeps means, spreads and least squares sums up to date one value at a time, so no samples are
 * stored, and turns a finished fit into the slope figures of a power budget.
 */
#include "tools/kestrin_report/thermal_plateaus.h"

#include <algorithm>
#include <cmath>

namespace kestrin {

void RunningStats::add(double v) {
    ++n;
    const double d = v - mean;
    mean += d / static_cast<double>(n);
    // One factor uses the old mean, the other the new: after 2, adding 4 gives d = 2, mean 3 and
    // m2 = 2 * 1 = 2.
    m2 += d * (v - mean);
    min = std::min(min, v);
    max = std::max(max, v);
}

void RunningStats::merge(const RunningStats& o) {
    if (o.n == 0) {
        return;
    }
    if (n == 0) {
        *this = o;
        return;
    }
    // Chan et al.: the two means and sums of squares joined.
    const double na = static_cast<double>(n), nb = static_cast<double>(o.n);
    const double d = o.mean - mean;
    n += o.n;
    mean += d * nb / static_cast<double>(n);
    m2 += o.m2 + d * d * na * nb / static_cast<double>(n);
    min = std::min(min, o.min);
    max = std::max(max, o.max);
}

double RunningStats::sigma() const {
    return n < 2 ? 0.0 : std::sqrt(m2 / static_cast<double>(n - 1));
}

void LinearFit::add(double x, double y) {
    ++n;
    const double k = static_cast<double>(n);
    const double dx = x - mean_x;
    const double dy = y - mean_y;
    mean_x += dx / k;
    mean_y += dy / k;
    sxx += dx * (x - mean_x);
    syy += dy * (y - mean_y);
    sxy += dx * (y - mean_y);
}

bool LinearFit::valid() const {
    // With all x equal sxx is 0, and the slope would divide by it.
    return n >= 2 && sxx > 0;
}

double LinearFit::slope() const {
    return valid() ? sxy / sxx : 0.0;
}

double LinearFit::intercept() const {
    return mean_y - slope() * mean_x;
}

double LinearFit::r_squared() const {
    // A flat y has no spread to explain and would give 0 / 0.
    if (!valid() || syy <= 0) {
        return 0.0;
    }
    return sxy * sxy / (sxx * syy);
}

CurrentSlope current_slope(const LinearFit& fit) {
    CurrentSlope s;
    if (!fit.valid()) {
        return s;
    }
    s.ma_per_k = fit.slope();
    s.current_at_20c_ma = fit.at(20.0);
    // A slope of 0.2 mA/K at 100 mA gives 20 % per 100 K.
    s.percent_per_100k =
        s.current_at_20c_ma != 0 ? s.ma_per_k * 100.0 / s.current_at_20c_ma * 100.0 : 0.0;
    s.r_squared = fit.r_squared();
    return s;
}

}  // namespace kestrin
