/*
 * Sorts a set and picks entries by a rank computed in integers. Both percentile functions and
 * ranked_figures() take their rank from nearest_rank(), which counts from 1, hence the "- 1" at
 * each index. They return early on an empty set, where the rank is 0 and that index would wrap.
 */
#include "common/nearest_rank.h"

#include <algorithm>
#include <cmath>

namespace kestrin {

namespace {

// Per cent in thousandths: 68 -> 68000, 99.9 -> 99900.
constexpr std::uint64_t per_cent_scale = 1000;
constexpr std::uint64_t whole_scale = 100 * per_cent_scale;

// Ascending, failures last.
void sort_ranked(std::vector<std::optional<double>>& set) {
    std::sort(set.begin(), set.end(),
              [](const std::optional<double>& a, const std::optional<double>& b) {
                  // Two failures compare as equal, which keeps the strict ordering std::sort
                  // requires.
                  return a && (!b || *a < *b);
              });
}

}  // namespace

std::uint64_t nearest_rank(std::uint64_t n, double p) {
    if (n == 0) {
        return 0;
    }
    const double clamped = std::clamp(p, 0.0, 100.0);
    const auto q = static_cast<std::uint64_t>(std::llround(clamped * per_cent_scale));
    // ceil(q * n / whole_scale) without overflow: split n into its whole
    // hundreds of thousands and the rest.
    const std::uint64_t high = n / whole_scale, low = n % whole_scale;
    // For n = 75 and p = 68, q is 68000 and low * q is 5100000; adding 99999 and dividing by
    // 100000 gives 51. low * q stays below 10^10, and high * q never exceeds n.
    const std::uint64_t rank = high * q + (low * q + whole_scale - 1) / whole_scale;
    return std::clamp<std::uint64_t>(rank, 1, n);
}

std::optional<double> nearest_rank_percentile(std::vector<double>& values, double p) {
    if (values.empty()) {
        return std::nullopt;
    }
    std::sort(values.begin(), values.end());
    return values[nearest_rank(values.size(), p) - 1];
}

std::optional<double> nearest_rank_percentile(std::vector<std::optional<double>> set, double p) {
    if (set.empty()) {
        return std::nullopt;
    }
    sort_ranked(set);
    return set[nearest_rank(set.size(), p) - 1];
}

RankedFigures ranked_figures(std::vector<std::optional<double>> set) {
    RankedFigures f;
    f.count = set.size();
    double sum = 0;
    for (const std::optional<double>& v : set) {
        if (v) {
            ++f.values;
            sum += *v;
        }
    }
    f.failures = f.count - f.values;
    if (f.count == 0) {
        return f;
    }
    if (f.values > 0) {
        f.mean = sum / static_cast<double>(f.values);
    }
    sort_ranked(set);
    f.median = set[nearest_rank(f.count, 50) - 1];
    // With 20 entries the rank is 19, so one failure still leaves a value and two leave nothing.
    f.p95 = set[nearest_rank(f.count, 95) - 1];
    f.max = set.back();
    return f;
}

}  // namespace kestrin
