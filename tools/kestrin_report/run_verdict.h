#pragma once
// Pass or fail: limits given as NAME=VALUE, the run's figures they are held
// against, and the verdict. A limit is an upper bound (it passes when the
// measured figure is at most the limit) unless its name ends in "-min"
// (availability-min: at least). A figure the run cannot give (no
// truth for pos95, a log for crc-failures, a reset that never fixed for
// ttff-max) fails its limit, with the reason.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/kestrin_report/run_accuracy.h"
#include "tools/kestrin_report/run_data.h"
#include "tools/kestrin_report/run_timeline.h"
#include "tools/kestrin_report/ttff_events.h"

namespace kestrin::report {

struct LimitName {
    const char* name;
    const char* unit;
    const char* what;       // what is measured, for the help text and the docs
    bool at_least = false;  // a lower bound: passes when the figure is at least the limit
};
extern const LimitName limit_names[];
extern const std::size_t limit_name_count;

struct Limit {
    std::size_t name = 0;  // index into limit_names
    double value = 0;
};

// "pos95=15" -> a limit; nothing (and error) for an unknown name or a value
// that is not a number of at least 0.
std::optional<Limit> parse_limit(const std::string& text, std::string& error);

// A measured figure, or why there is none.
struct Figure {
    std::optional<double> value;
    std::string why_not;
};

// The figures of a run, one per limit name (same order). accuracy is null
// without a truth.
// judged_min_percent: the share of the fixes (with a position) that must
// have been judged for the position and velocity figures to stand for the
// run; below it they "cannot be measured".
constexpr double default_judged_min_percent = 99;
std::vector<Figure> run_figures(const RunData& run, const Timeline& tl, const Accuracy* accuracy,
                                const TtffSummary& ttff,
                                double judged_min_percent = default_judged_min_percent);

// Index in limit_names of a name; limit_name_count when unknown.
std::size_t limit_index(const std::string& name);

// "10.2 %", "98.999 %": a share with the digits that tell it from a limit.
std::string percent_text(double share);

struct LimitResult {
    Limit limit;
    Figure measured;
    bool passed = false;
};

struct Verdict {
    std::vector<LimitResult> results;
    bool passed() const;
};

Verdict judge_limits(const std::vector<Limit>& limits, const std::vector<Figure>& figures);

}  // namespace kestrin::report
