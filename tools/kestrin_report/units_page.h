#pragma once
// The report of several units of one campaign on one page: the campaign's
// verdict and each unit's, the units side by side (one column each), the
// thermal campaign's tables and plots, and time plots that overlay the units
// in one colour each, with the plateaus as bands.
#include <string>
#include <utility>
#include <vector>

#include "tools/kestrin_report/report_page.h"
#include "tools/kestrin_report/run_verdict.h"

namespace kestrin::report {

struct UnitView {
    std::string name;   // the column's head
    std::string input;  // as given
    const RunData* run = nullptr;
    const ThermalResult* thermal = nullptr;
    const TtffSummary* ttff = nullptr;
    const Verdict* verdict = nullptr;                            // null without limits
    std::vector<std::pair<std::string, std::string>> receivers;  // serial, model
    std::optional<std::pair<double, double>> temperature;        // min, max
};

Page render_units_page(const std::vector<UnitView>& units, const ReportRecord* record,
                       const PageLayout& layout = {});

}  // namespace kestrin::report
