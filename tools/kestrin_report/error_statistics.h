#pragma once
// Statistics of one error quantity over many fixes, in memory bounded by the
// spread of the values, not by their number: count, mean, RMS and maximum
// from running sums, and percentiles from a histogram of the magnitudes
// with bins 0.1 % wide (relative), each bin keeping its smallest and largest
// value.
//
// Percentiles are nearest-rank, by the rule every tool shares
// (nearest_rank.h): the p-th percentile of n values is the k-th smallest,
// k = ceil(p * n / 100) in integers (at least 1). It is exact whenever the k-th
// value shares its bin only with equal values or is the bin's first or last;
// otherwise it is the largest value of its bin, at most 0.1 % above the exact
// one. For signed components (radial, along-track, ...) the mean and RMS are
// of the signed values (the mean is the bias), the percentiles and maximum of
// their magnitudes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kestrin::report {

// The exact nearest-rank percentile of a small set (sorted in place); NaN
// when empty. The median is nearest_rank(values, 50).
double nearest_rank(std::vector<double>& values, double p);

class ErrorStatistics {
  public:
    void add(double value);  // NaN is not counted
    // The values of another set join this one's: the same figures as had
    // every value been added here.
    void merge(const ErrorStatistics& other);

    std::uint64_t count() const { return n_; }
    double mean() const;  // NaN with no value
    double rms() const;
    double max() const;                 // largest magnitude
    double percentile(double p) const;  // of the magnitudes; p in (0, 100]
    // The distribution of the magnitudes: (largest value in a bin, fraction
    // of all values up to it), ascending, one point per bin.
    std::vector<std::pair<double, double>> cdf() const;

  private:
    struct Bin {
        std::uint64_t n = 0;
        double lo = 0, hi = 0;
    };
    static int bin_of(double magnitude);

    std::map<int, Bin> bins_;
    std::uint64_t n_ = 0;
    double sum_ = 0, sum_sq_ = 0, max_ = 0;
};

}  // namespace kestrin::report
