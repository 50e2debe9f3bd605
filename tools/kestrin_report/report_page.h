#pragma once
// The report as one self-contained HTML page: the summary tables, the time
// plots (dygraphs, inlined), the C/N0 heat map and the ground track, with
// the time axes kept in step. Nothing is loaded from anywhere else.
//
// When every plot has drawn, the page sets the attribute data-report-state
// on its root element to "drawn N" (N plots); a script error sets
// data-report-error to its message. Headless tests look for both.
#include <string>
#include <vector>

#include "tools/kestrin_report/plot_data.h"
#include "tools/kestrin_report/report_record.h"
#include "tools/kestrin_report/run_accuracy.h"
#include "tools/kestrin_report/run_data.h"
#include "tools/kestrin_report/run_summary.h"
#include "tools/kestrin_report/run_timeline.h"
#include "tools/kestrin_report/thermal_page.h"
#include "tools/kestrin_report/ttff_events.h"

namespace kestrin::report {

struct PageLayout {
    int series_columns = 1500;  // rows of a time plot: at most two per column
    int heat_columns = 1200;
    int track_columns = 2000;
};

// A plot the input gives no values for, and why, in one line.
struct LeftOut {
    std::string plot;
    std::string reason;
};

struct Page {
    std::string html;
    int plots = 0;  // plots drawn by the page's script (time plots and the heat map)
    std::vector<std::string> titles;  // every plot shown, in page order
    std::vector<LeftOut> left_out;
};

// What a judged run adds to the page: the verdict above everything else, and
// the errors against the truth as time plots and cumulative distributions.
struct PageJudgement {
    const SummaryTable* verdict = nullptr;     // null without limits
    const Accuracy* accuracy = nullptr;        // null without a truth
    const TimeBuckets* error_plots = nullptr;  // the error series (run_judge.h)
    const ReportRecord* record = nullptr;      // null: no acceptance record on the page
    const TtffSummary* ttff = nullptr;         // null: no TTFF distribution
    const ThermalSection* thermal = nullptr;   // null: no thermal campaign on the page
};

Page render_page(const std::string& input_name, const RunData& run, const Timeline& tl,
                 const std::vector<SummaryTable>& summary, const PageLayout& layout = {},
                 const PageJudgement& judgement = {});

}  // namespace kestrin::report
