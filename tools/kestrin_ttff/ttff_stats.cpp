/*
 * Copies the shared nearest-rank figures into a campaign's summary; the ranking and the treatment
 * of failures happen in ranked_figures.
 */
#include "tools/kestrin_ttff/ttff_stats.h"

namespace kestrin {

TtffSummary summarize(const std::vector<std::optional<double>>& ttffs) {
    const RankedFigures f = ranked_figures(ttffs);
    TtffSummary s;
    s.runs = f.count;
    s.fixed = f.values;
    s.failures = f.failures;
    s.mean = f.mean;
    s.median = f.median;
    s.p95 = f.p95;
    s.max = f.max;
    return s;
}

}  // namespace kestrin
