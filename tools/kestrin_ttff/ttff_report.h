#pragma once
// What kestrin_ttff writes: the CSV row of each run, the summary at the end
// (text lines or one JSON object) and the progress line of a terminal.
// Times are written to the millisecond, the resolution of the measurement.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kestrin_ttff/ttff_campaign.h"
#include "tools/kestrin_ttff/ttff_stats.h"

namespace kestrin {

// The CSV header line (without line end).
extern const char* const csv_header;

// The runs a CSV already holds, for --append: the number of its last run
// and each run's TTFF (nothing for a failed run), so that the campaign goes
// on from there and its figures cover every run.
struct EarlierRuns {
    int last_run = 0;
    std::vector<std::optional<double>> ttffs;
};
// text: the whole file. Nothing, and why, when it is not a CSV of this
// program (another header) or a row cannot be read.
std::optional<EarlierRuns> earlier_runs(std::string_view text, std::string& error);
// One run as a CSV line (without line end). Text from the receiver is made
// printable and quoted when it holds a comma or a quote.
std::string csv_row(const RunRecord& r);

struct SummaryContext {
    StartKind start = StartKind::cold;
    FixLevel fix = FixLevel::gps;
    std::optional<double> max_ttff_s;  // the criterion, if given
    std::string ended_early;           // why it ended before its last run, or empty
    // What a lab's record of the campaign needs; left out while the tool
    // version is empty.
    std::string version;                    // of kestrin_ttff
    std::vector<std::string> command_line;  // every argument, the program's name first
    std::int64_t started_unix_ms = 0;       // UTC
    std::string settings;                   // the campaign's settings in one line
};

// The campaign's settings in one line: "ports ..., runs 200, fix gps,
// timeout 300 s, settle 5 s, answer timeout 5 s, criterion none".
std::string settings_line(const TtffOptions& o);

// Every run made and fixed and, with a criterion, the 95th percentile
// within it.
bool campaign_passed(const TtffSummary& s, const SummaryContext& c);

// The summary as text lines, each ending in "\n".
std::string summary_text(const TtffSummary& s, const SummaryContext& c);
// The summary as one JSON object on one line (without line end).
std::string summary_json(const TtffSummary& s, const SummaryContext& c);

// "run 3 of 200, last TTFF 61.234 s, mean 58.100 s, 3:05:12 left"; the
// last part only once a mean is known.
std::string progress_line(int run, int runs, const std::optional<RunRecord>& last,
                          std::optional<double> mean_s, double left_s);

// Seconds to the millisecond: "61.234".
std::string seconds_text(double s);

}  // namespace kestrin
