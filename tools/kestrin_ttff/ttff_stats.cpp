#include "ttff_stats.h"

#include <algorithm>

namespace kestrin {

namespace {

// Ascending, failures last.
std::vector<std::optional<double>> sorted(std::vector<std::optional<double>> set) {
    std::sort(set.begin(), set.end(),
              [](const std::optional<double>& a, const std::optional<double>& b) {
                  return a && (!b || *a < *b);
              });
    return set;
}

}  // namespace

std::size_t nearest_rank(std::size_t n, int p) {
    const std::size_t rank = (static_cast<std::size_t>(p) * n + 99) / 100;
    return std::max<std::size_t>(rank, 1);
}

std::optional<double> nearest_rank_percentile(const std::vector<std::optional<double>>& set,
                                              int p) {
    if (set.empty()) {
        return std::nullopt;
    }
    return sorted(set)[nearest_rank(set.size(), p) - 1];
}

TtffSummary summarize(const std::vector<std::optional<double>>& ttffs) {
    TtffSummary s;
    s.runs = ttffs.size();
    double sum = 0;
    for (const std::optional<double>& t : ttffs) {
        if (t) {
            ++s.fixed;
            sum += *t;
        }
    }
    s.failures = s.runs - s.fixed;
    if (s.runs == 0) {
        return s;
    }
    if (s.fixed > 0) {
        s.mean = sum / static_cast<double>(s.fixed);
    }
    const std::vector<std::optional<double>> v = sorted(ttffs);
    const std::size_t n = v.size();
    if (n % 2 == 1) {
        s.median = v[n / 2];
    } else if (v[n / 2 - 1] && v[n / 2]) {
        s.median = (*v[n / 2 - 1] + *v[n / 2]) / 2;
    }
    s.p95 = v[nearest_rank(n, 95) - 1];
    s.max = v.back();
    return s;
}

}  // namespace kestrin
