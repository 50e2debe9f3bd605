#pragma once
// The summary at the top of a report, as tables of text: the run's span,
// position frames by kind, settings and error reports, the frame reader's
// counts, time without a position, gaps and time anomalies, broken log lines.
#include <string>
#include <vector>

#include "tools/kestrin_report/run_data.h"
#include "tools/kestrin_report/run_timeline.h"

namespace kestrin::report {

struct SummaryTable {
    std::string title;
    std::vector<std::string> head;  // empty: a two-column table of names and values
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> notes;  // lines shown under the title
};

// "GPS week 2300, TOW 1000.000 s (2024-02-05 00:16:22 UTC)"
std::string gps_time_text(double gps_seconds);

std::vector<SummaryTable> summary_tables(const std::string& input_name, const RunData& run,
                                         const Timeline& tl, bool era_given);

// The value of the row whose first cell is name, in the table titled title;
// empty when there is none. For tests and for picking figures out.
std::string summary_value(const std::vector<SummaryTable>& tables, const std::string& title,
                          const std::string& name, std::size_t column = 1);

}  // namespace kestrin::report
