#pragma once
// The command line of kestrin_report.
#include <optional>
#include <string>
#include <vector>

#include "tools/kestrin_report/run_data.h"
#include "tools/kestrin_report/run_verdict.h"

namespace kestrin::report {

struct ReportOptions {
    std::string input;                // the first input
    std::vector<std::string> inputs;  // every input: several make a report of units side by side
    std::string output;      // empty: the input's name with ".html" in place of its extension;
                             // "-": standard output
    std::optional<int> era;  // --week-era N
    std::optional<InputKind> input_kind;       // --input capture|log; none: told from the content
    std::optional<double> from, to;            // --from, --to: GPS seconds
    std::string truth;                         // --truth FILE (the first)
    std::vector<std::string> truths;           // once, or once per input in their order
    std::optional<double> plateau_band;        // --plateau-band C
    std::optional<double> plateau_min;         // --plateau-min DURATION, s
    std::vector<Limit> limits;                 // --limit NAME=VALUE, each name once
    std::string json;                          // --json FILE, "-" for standard output
    std::optional<double> judged_min;          // --limit judged-min=PERCENT
    std::string campaign;                      // --campaign FILE: a kestrin_ttff CSV
    std::string junit;                         // --junit FILE: each limit a JUnit test case
    std::string test_id, operator_name, note;  // --test-id, --operator, --note
    bool help = false;
    bool version = false;
};

extern const char* const report_usage;
extern const char* const report_help;  // usage line first

// Nothing when the arguments make no sense; error then says what, in a few words.
std::optional<ReportOptions> parse_report_options(const std::vector<std::string>& args,
                                                  std::string& error);

// A moment as --from and --to take it, in GPS seconds since the GPS epoch:
// "WEEK/TOW" (full GPS week, time of week in seconds, e.g. 2348/86400.5) or
// a UTC date and time "2025-01-05", "2025-01-05T00:16:22" or
// "2025-01-05 00:16:22.5", turned into GPS time with the leap seconds.
std::optional<double> parse_moment(const std::string& text);

// soak.bin -> soak.html, run -> run.html, logs/a.b.csv -> logs/a.b.html.
std::string default_output(const std::string& input);

}  // namespace kestrin::report
