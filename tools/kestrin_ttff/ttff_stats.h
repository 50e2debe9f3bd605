#pragma once
// The figures of a TTFF campaign, as a test lab states them: runs, fixes,
// failures, mean, median, 95th percentile and maximum, by the nearest-rank
// rule every tool shares (nearest_rank.h).
//
// A failed run has no TTFF, but it is a start that did not fix within the
// time-out: for the median, the percentile and the maximum it counts as
// slower than every fix. When the rank asked for falls on a failure the
// figure is "no fix" (nothing), so that "95 % of starts under N s" is never
// claimed from the lucky runs alone. The mean is over the fixes only.
#include <cstddef>
#include <optional>
#include <vector>

#include "common/nearest_rank.h"

namespace kestrin {

struct TtffSummary {
    std::size_t runs = 0;
    std::size_t fixed = 0;
    std::size_t failures = 0;
    std::optional<double> mean;    // over the fixes; nothing without one
    std::optional<double> median;  // nearest rank: rank ceil(n / 2)
    std::optional<double> p95;     // nearest rank
    std::optional<double> max;     // nothing when a run failed
};

// ttffs: one entry per run in seconds, nothing for a failed run.
TtffSummary summarize(const std::vector<std::optional<double>>& ttffs);

}  // namespace kestrin
