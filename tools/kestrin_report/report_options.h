#pragma once
// The command line of kestrin_report.
#include <optional>
#include <string>
#include <vector>

#include "run_data.h"
#include "run_verdict.h"

namespace kestrin::report {

struct ReportOptions {
    std::string input;
    std::string output;      // empty: the input's name with ".html" in place of its extension;
                             // "-": standard output
    std::optional<int> era;  // --week-era N
    std::optional<InputKind> input_kind;  // --input capture|log; none: told from the content
    std::string truth;                    // --truth FILE
    std::vector<Limit> limits;            // --limit NAME=VALUE, each name once
    std::string json;                     // --json FILE, "-" for standard output
    bool help = false;
    bool version = false;
};

extern const char* const report_usage;
extern const char* const report_help;  // usage line first

// Nothing when the arguments make no sense; error then says what, in a few words.
std::optional<ReportOptions> parse_report_options(const std::vector<std::string>& args,
                                                  std::string& error);

// soak.bin -> soak.html, run -> run.html, logs/a.b.csv -> logs/a.b.html.
std::string default_output(const std::string& input);

}  // namespace kestrin::report
