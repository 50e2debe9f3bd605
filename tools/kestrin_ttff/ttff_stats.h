#pragma once
// The figures of a TTFF campaign, as a test lab states them: runs, fixes,
// failures, mean, median, 95th percentile and maximum.
//
// A failed run has no TTFF, but it is a start that did not fix within the
// time-out: for the median, the percentile and the maximum it counts as
// slower than every fix. When the rank asked for falls on a failure the
// figure is "no fix" (nothing), so that "95 % of starts under N s" is never
// claimed from the lucky runs alone. The mean is over the fixes only.
#include <cstddef>
#include <optional>
#include <vector>

namespace kestrin {

// The nearest-rank percentile: the smallest value such that at least p per
// cent of the set is at or below it, which is the value of rank
// ceil(p / 100 * n) (counting from 1) in the ascending set; p in (0, 100].
// Failures (nothing) sort after every value. Nothing for an empty set, or
// when that rank is a failure.
std::optional<double> nearest_rank_percentile(const std::vector<std::optional<double>>& set, int p);
// ceil(p * n / 100), at least 1: the rank the percentile takes.
std::size_t nearest_rank(std::size_t n, int p);

struct TtffSummary {
    std::size_t runs = 0;
    std::size_t fixed = 0;
    std::size_t failures = 0;
    std::optional<double> mean;    // over the fixes; nothing without one
    std::optional<double> median;  // middle value, or the mean of the two middle ones
    std::optional<double> p95;     // nearest rank
    std::optional<double> max;     // nothing when a run failed
};

// ttffs: one entry per run in seconds, nothing for a failed run.
TtffSummary summarize(const std::vector<std::optional<double>>& ttffs);

}  // namespace kestrin
