/*
 * Turns the command line into a TtffOptions value or a one-line error. One table drives the
 * parsing: its entries pair an option name with a function that checks the value and stores it,
 * and read_options walks the arguments against that table. parse_ttff_options then looks for
 * required options that were not given, unless help or version was asked for. ttff_conflict is a
 * separate second step on the parsed values, since parse_ttff_options does not call it and accepts
 * names or flags that clash.
 */
#include "tools/kestrin_ttff/ttff_options.h"

#include <algorithm>
#include <string_view>

#include "common/console.h"
#include "common/option_table.h"
#include "common/same_file.h"

namespace kestrin {

const char* const ttff_usage_line =
    "usage: kestrin_ttff --nmea PORT --binary PORT --start cold|warm --runs N -o FILE "
    "[options]; kestrin_ttff --help lists them";

// The ranges and defaults quoted here are typed by hand. They repeat runs_max, day_s, the minimums
// in option_table and the initial values in TtffOptions, so a change to one of those needs a
// change here too.
const char* const ttff_help_text =
    "usage: kestrin_ttff --nmea PORT --binary PORT --start cold|warm --runs N -o FILE [options]\n"
    "Measures the Kestrin receiver's time to first fix (TTFF) over a campaign of runs. Each\n"
    "run sends the reset of the start kind on UART 1 (cold: Factory Reset, warm: Receiver\n"
    "Reset), waits for its $GPRXI, then watches the binary frames of UART 2 until the\n"
    "first position frame with a fix that is new: its GPS time after the reset and following\n"
    "the receiver's time before it. TTFF: from the moment the reset has left the port to\n"
    "that frame's arrival (docs/kestrin_ttff.md says exactly what ends a run).\n"
    "  --nmea PORT          UART 1, the command and status sentences (9600 baud)\n"
    "  --binary PORT        UART 2, the binary frames (9600 baud)\n"
    "  --start cold|warm    the start kind\n"
    "  --runs N             number of runs, 1 to 100000\n"
    "  -o, --output FILE    one CSV row per run, on the disk as each run ends\n"
    "  --raw FILE           every byte of UART 2 as it came, for kestrin_decode/kestrin_report\n"
    "  --fix gps|verified   the fix a run waits for: GPS pos or better (default), or\n"
    "                       Verif GPS pos\n"
    "  --timeout SECONDS    no fix this long after the reset: the run failed (default 300)\n"
    "  --settle SECONDS     the receiver holds its fix this long before each reset\n"
    "                       (default 5; 0 to 86400)\n"
    "  --answer-timeout SECONDS\n"
    "                       no $GPRXI or $GPRXE this long after the reset: the run\n"
    "                       failed (default 5)\n"
    "  --max-ttff SECONDS   criterion: the 95th percentile (nearest rank) at most this\n"
    "  --append             -o holds the rows of this campaign already: go on from its\n"
    "                       last run (the runs of --runs count them), its figures too\n"
    "  --overwrite          -o holds an earlier campaign: replace it (without one of\n"
    "                       these, a CSV that is not empty is kept and nothing runs)\n"
    "  --json               the summary as one JSON object\n"
    "  --help, --version\n"
    "exit status: 0 every run fixed (and the criterion met), 1 a port could not be opened\n"
    "or was lost or a file failed, 2 bad usage, 5 a run failed or the criterion was missed,\n"
    "130 stopped by Ctrl-C (the rows so far are kept)\n";

namespace {

using Error = std::optional<std::string>;

// Upper bound of the four durations in option_table, 86400 s being one day.
constexpr double day_s = 86400;
constexpr int runs_max = 100000;

// Seconds from min to max, refused as every number is.
Error seconds(std::string_view option, std::string_view text, double min, double max,
              double& target) {
    return decimal_option(option, text, {min, max, "seconds"}, target);
}

// Zero runs is refused here, so the 0 that TtffOptions starts with can only mean that --runs was
// not given.
Error runs_value(std::string_view text, TtffOptions& o) {
    return whole_option("runs", text, 1, runs_max, o.runs);
}

// The match is exact, so "Cold" is refused, and o.start is written only after the word has been
// recognised.
Error start_value(std::string_view text, TtffOptions& o) {
    if (text == "cold" || text == "warm") {
        o.start = text == "cold" ? StartKind::cold : StartKind::warm;
        return std::nullopt;
    }
    return std::string("--start: expected cold or warm");
}

Error fix_value(std::string_view text, TtffOptions& o) {
    if (text == "gps" || text == "verified") {
        o.fix = text == "gps" ? FixLevel::gps : FixLevel::verified;
        return std::nullopt;
    }
    return std::string("--fix: expected gps or verified");
}

// One row of the option table. An apply function returns nothing on success and the error text
// otherwise. It is a plain function pointer, so the lambdas in the table cannot capture and must
// repeat their option's name for the message.
struct OptionSpec {
    std::string_view name;   // without its dashes
    std::string_view value;  // what its value is; empty: a flag
    bool required;
    Error (*apply)(std::string_view value, TtffOptions& o);
};

// clang-format off
constexpr OptionSpec option_table[] = {
    {"nmea", "PORT", true,
     [](std::string_view v, TtffOptions& o) { return text_arg("nmea", v, o.nmea_port); }},
    {"binary", "PORT", true,
     [](std::string_view v, TtffOptions& o) { return text_arg("binary", v, o.binary_port); }},
    {"start", "cold|warm", true, start_value},
    {"runs", "N", true, runs_value},
    {"output", "FILE", true,
     [](std::string_view v, TtffOptions& o) { return text_arg("output", v, o.output); }},
    {"raw", "FILE", false,
     [](std::string_view v, TtffOptions& o) { return text_arg("raw", v, o.raw); }},
    {"fix", "gps|verified", false, fix_value},
    {"timeout", "SECONDS", false,
     [](std::string_view v, TtffOptions& o) {
         // The minimum is one millisecond, the step to which times are written, so a time-out of 0
         // is refused.
         return seconds("timeout", v, 0.001, day_s, o.timeout_s); }},
    {"settle", "SECONDS", false,
     [](std::string_view v, TtffOptions& o) {
         // Unlike the time-outs, 0 is accepted here and asks for no settling time.
         return seconds("settle", v, 0, day_s, o.settle_s); }},
    {"answer-timeout", "SECONDS", false,
     [](std::string_view v, TtffOptions& o) {
         return seconds("answer-timeout", v, 0.001, day_s, o.answer_timeout_s); }},
    {"max-ttff", "SECONDS", false,
     [](std::string_view v, TtffOptions& o) {
         // Parsed into a local because the target is an optional and seconds() needs a plain
         // double. The optional is filled only on success, since its being set is what switches
         // the criterion on.
         double s = 0;
         Error e = seconds("max-ttff", v, 0.001, day_s, s);
         if (!e) {
             o.max_ttff_s = s;
         }
         return e; }},
    {"append", "", false,
     [](std::string_view, TtffOptions& o) -> Error { o.append = true; return std::nullopt; }},
    {"overwrite", "", false,
     [](std::string_view, TtffOptions& o) -> Error { o.overwrite = true; return std::nullopt; }},
    {"json", "", false,
     [](std::string_view, TtffOptions& o) -> Error { o.json = true; return std::nullopt; }},
    {"help", "", false,
     [](std::string_view, TtffOptions& o) -> Error { o.help = true; return std::nullopt; }},
    {"version", "", false,
     [](std::string_view, TtffOptions& o) -> Error { o.version = true; return std::nullopt; }},
};
// clang-format on

TtffParse failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

}  // namespace

// Gives back the words that start_value accepts. The CSV rows, the settings line and both
// summaries use them as well.
const char* start_kind_name(StartKind s) {
    return s == StartKind::cold ? "cold" : "warm";
}

TtffParse parse_ttff_options(const std::vector<std::string>& args) {
    TtffOptions o;
    // Points at entries of option_table itself, which lives as long as the program, so the
    // addresses stay valid and can be compared.
    std::vector<const OptionSpec*> given;
    // A second value is a mistake, not an override: the last one winning
    // would silently measure another way or write elsewhere.
    const OptionForms forms{{{"-o", "output"}, {"-h", "help"}}, false};
    // Fills o and given in one pass. The message goes through printable because it may quote what
    // the user typed.
    if (OptionError e = read_options(args, option_table, o, forms, NoOperands{}, &given)) {
        return failure(printable(*e));
    }
    // Must come before the check for required options, otherwise --help alone would end in
    // "missing --nmea".
    if (o.help || o.version) {
        return {o, {}};
    }
    // Looks entries up by address and stops at the first gap in table order: with only --nmea and
    // --runs given, the error is "missing --binary". The order of the table therefore decides
    // which option is named first.
    for (const OptionSpec& spec : option_table) {
        if (spec.required && std::find(given.begin(), given.end(), &spec) == given.end()) {
            return failure("missing --" + std::string(spec.name) +
                           (spec.name == "output" ? " (or -o) FILE" : ""));
        }
    }
    return {o, {}};
}

// The checks run in a fixed order and the first clash found is the one reported.
std::optional<std::string> ttff_conflict(const TtffOptions& o) {
    if (o.append && o.overwrite) {
        return std::string("--append and --overwrite: one or the other");
    }
    if (same_file(o.nmea_port, o.binary_port)) {
        return printable(o.nmea_port) + ": named by both --nmea and --binary";
    }
    // Tries both outputs against both ports, four pairs in all. The raw file is optional, so an
    // empty name is skipped before same_file sees it.
    for (const std::string* out : {&o.output, &o.raw}) {
        for (const std::string* port : {&o.nmea_port, &o.binary_port}) {
            if (!out->empty() && same_file(*out, *port)) {
                return printable(*out) + ": is a port; refusing to write onto it";
            }
        }
    }
    if (!o.raw.empty() && same_file(o.output, o.raw)) {
        return printable(o.raw) + ": named by both -o and --raw";
    }
    return std::nullopt;
}

}  // namespace kestrin
