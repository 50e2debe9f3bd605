/*
 * Gathers error values into running sums and a histogram of magnitudes with logarithmic bins. add
 * and merge keep the sums and the bins in step, so that the bin counts add up to n_. percentile
 * and cdf rely on this as they walk the bins, which the map keeps in ascending order of magnitude.
 */
#include "tools/kestrin_report/error_statistics.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "common/nearest_rank.h"

namespace kestrin::report {

namespace {

constexpr double smallest_binned = 1e-9;  // below this a magnitude counts as zero
const double bin_width_log = std::log1p(1e-3);

}  // namespace

double nearest_rank(std::vector<double>& values, double p) {
    if (values.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return *kestrin::nearest_rank_percentile(values, p);
}

// Bin i starts at 1e-9 * 1.001^i, so a magnitude of 1.0 falls in bin 20733. INT_MIN puts the
// values counted as zero ahead of all other bins.
int ErrorStatistics::bin_of(double magnitude) {
    if (magnitude < smallest_binned) {
        return INT_MIN;
    }
    return static_cast<int>(std::floor(std::log(magnitude / smallest_binned) / bin_width_log));
}

void ErrorStatistics::add(double value) {
    if (std::isnan(value)) {
        return;
    }
    const double m = std::fabs(value);
    ++n_;
    sum_ += value;
    sum_sq_ += value * value;
    max_ = std::max(max_, m);
    Bin& b = bins_[bin_of(m)];
    // A new bin starts with lo at 0, which std::min would keep forever, so the first value sets
    // both ends.
    if (b.n == 0) {
        b.lo = b.hi = m;
    } else {
        b.lo = std::min(b.lo, m);
        b.hi = std::max(b.hi, m);
    }
    ++b.n;
}

void ErrorStatistics::merge(const ErrorStatistics& o) {
    if (o.n_ == 0) {
        return;
    }
    if (n_ == 0) {
        *this = o;
        return;
    }
    n_ += o.n_;
    sum_ += o.sum_;
    sum_sq_ += o.sum_sq_;
    max_ = std::max(max_, o.max_);
    for (const auto& [index, b] : o.bins_) {
        Bin& mine = bins_[index];
        // operator[] has just created the bin when n is 0; it is copied whole so that its zero lo
        // does not enter the minimum.
        if (mine.n == 0) {
            mine = b;
        } else {
            mine.n += b.n;
            mine.lo = std::min(mine.lo, b.lo);
            mine.hi = std::max(mine.hi, b.hi);
        }
    }
}

double ErrorStatistics::mean() const {
    return n_ == 0 ? std::numeric_limits<double>::quiet_NaN() : sum_ / static_cast<double>(n_);
}

double ErrorStatistics::rms() const {
    return n_ == 0 ? std::numeric_limits<double>::quiet_NaN()
                   : std::sqrt(sum_sq_ / static_cast<double>(n_));
}

double ErrorStatistics::max() const {
    return n_ == 0 ? std::numeric_limits<double>::quiet_NaN() : max_;
}

double ErrorStatistics::percentile(double p) const {
    if (n_ == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const std::uint64_t k = kestrin::nearest_rank(n_, p);
    std::uint64_t below = 0;
    for (const auto& [index, b] : bins_) {
        // The k-th value lies in the first bin whose running count reaches k. With bins of 3 and 5
        // values, k = 4 is the first of the second bin and gives its lo, while k = 6 gives its hi.
        if (below + b.n >= k) {
            return k == below + 1 ? b.lo : b.hi;
        }
        below += b.n;
    }
    return max_;
}

// With no values there are no bins, so the division by n_ is not reached and the result is empty.
// Otherwise the last fraction is 1.
std::vector<std::pair<double, double>> ErrorStatistics::cdf() const {
    std::vector<std::pair<double, double>> out;
    out.reserve(bins_.size());
    std::uint64_t below = 0;
    for (const auto& [index, b] : bins_) {
        below += b.n;
        out.emplace_back(b.hi, static_cast<double>(below) / static_cast<double>(n_));
    }
    return out;
}

}  // namespace kestrin::report
