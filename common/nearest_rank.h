#pragma once
// Nearest-rank statistics: the one rule by which every tool states a
// percentile, a median and a maximum, so that a campaign's figures read the
// same from kestrin_ttff and from kestrin_report.
//
// The p-th percentile of n values is the k-th smallest, k = ceil(p * n / 100)
// counted from 1 and at least 1: the smallest value with at least p per cent
// of the set at or below it. k is worked out in integers (p to a thousandth
// of a per cent), never by a floating ceil, which picks rank 52 for p = 68,
// n = 75 where the rank is 51.
//
// The median is the 50th percentile by the same rule, rank ceil(n / 2): for
// an even count the lower of the two middle values. It is a value the set
// holds, it is defined when one middle entry is a failure, and "half the
// starts fixed within the median" stays true.
//
// A failure (a start that never fixed, a time-out) has no value; it ranks
// after every value. A percentile whose rank falls on a failure is nothing,
// so that "95 % within N s" is never claimed from the lucky runs alone; the
// maximum is nothing as soon as one entry failed; the mean is over the
// values only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrin {

// ceil(p * n / 100), at least 1; 0 for an empty set. p in (0, 100], taken to
// a thousandth of a per cent.
std::uint64_t nearest_rank(std::uint64_t n, double p);

// The p-th percentile of values (sorted in place); nothing when empty.
std::optional<double> nearest_rank_percentile(std::vector<double>& values, double p);
// The same over a set where nothing is a failure, ranked after every value;
// nothing when empty or when the rank falls on a failure.
std::optional<double> nearest_rank_percentile(std::vector<std::optional<double>> set, double p);

struct RankedFigures {
    std::size_t count = 0;         // entries
    std::size_t values = 0;        // of those with a value
    std::size_t failures = 0;      // of those without
    std::optional<double> mean;    // over the values
    std::optional<double> median;  // 50th percentile
    std::optional<double> p95;     // 95th percentile
    std::optional<double> max;     // nothing when an entry failed
};

RankedFigures ranked_figures(std::vector<std::optional<double>> set);

}  // namespace kestrin
