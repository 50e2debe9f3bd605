#pragma once
// The summary tables of a judged run: the verdict on the limits, the errors
// against the truth per fix state, and the resets with their TTFFs.
#include <vector>

#include "tools/kestrin_report/run_accuracy.h"
#include "tools/kestrin_report/run_summary.h"
#include "tools/kestrin_report/run_timeline.h"
#include "tools/kestrin_report/run_verdict.h"
#include "tools/kestrin_report/ttff_events.h"

namespace kestrin::report {

constexpr const char* verdict_title = "Verdict";

// "PASS" or "FAIL" in the last column of each row; the page colours them.
SummaryTable verdict_table(const Verdict& verdict);

// truth_name: the truth file as given; accuracy null without one.
std::vector<SummaryTable> accuracy_tables(const std::string& truth_name, const Accuracy* accuracy);

SummaryTable ttff_table(const TtffSummary& ttff, const Timeline& tl);
// Count, fixed, interrupted and the figures of each start kind.
SummaryTable ttff_kind_table(const TtffSummary& ttff);

// "12.345 m", "0.020 m/s", "45 s", "3 frames": a figure in its limit's unit.
// decimals: at least this many for m, m/s and s (3 shows millimetres).
std::string figure_text(double value, const char* unit, int decimals = 3);

}  // namespace kestrin::report
