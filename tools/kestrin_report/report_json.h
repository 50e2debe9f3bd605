#pragma once
// The summary and verdict of a report as one JSON object, for a test
// procedure to read: the verdict ("pass", "fail", or "none" without limits),
// each limit with its measured value (null when it could not be measured,
// with the reason), the error statistics per fix state, the resets with
// their TTFFs, and every summary table as the page shows it. Numbers are
// plain (metres, m/s, seconds); a value that does not exist is null.
#include <string>
#include <vector>

#include "tools/kestrin_report/report_record.h"
#include "tools/kestrin_report/run_accuracy.h"
#include "tools/kestrin_report/run_summary.h"
#include "tools/kestrin_report/run_verdict.h"
#include "tools/kestrin_report/thermal_analysis.h"
#include "tools/kestrin_report/ttff_events.h"

namespace kestrin::report {

// accuracy null without a truth; verdict null without limits; record null
// leaves the acceptance record out.
std::string report_json(const std::string& input_name, const std::vector<SummaryTable>& summary,
                        const Verdict* verdict, const Accuracy* accuracy, const TtffSummary& ttff,
                        const ReportRecord* record = nullptr,
                        const ThermalResult* thermal = nullptr);

// Several units in one object: "verdict" of the campaign (pass when every
// unit passes, "none" without limits) and "units", each unit's own object
// as report_json writes it (without its line end), named by "unit".
std::string units_json(const std::vector<std::string>& unit_objects, const char* verdict);

}  // namespace kestrin::report
