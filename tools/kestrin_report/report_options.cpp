/*
 * Turns the command line into a ReportOptions in two stages. read_options takes the arguments and
 * applies the matching rows of option_table, while plain words are collected as inputs;
 * parse_report_options then checks what no single option can judge, such as the number of truths
 * against the number of inputs. Errors travel as text: an OptionError that holds a value ends the
 * parse, and the caller gets nullopt with the message in error. parse_moment brings both spellings
 * of a time to GPS seconds, so that --from and --to can be compared directly.
 */
#include "tools/kestrin_report/report_options.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/number_arg.h"
#include "common/option_table.h"
#include "common/unicode_io.h"
#include "tools/kestrin_report/run_timeline.h"

namespace kestrin::report {

const char* const report_usage =
    "usage: kestrin_report [-o OUT.html] [--week-era N] [--input capture|log] [--from T] [--to T]\n"
    "                      [--truth FILE] [--limit NAME=VALUE]... [--json FILE|-] FILE\n"
    "                      [--campaign FILE] [--junit FILE] [--test-id ID] [--operator NAME]\n"
    "                      [--note TEXT] [--plateau-band C] [--plateau-min DURATION]\n"
    "       kestrin_report -o OUT.html [options] [--truth FILE]... FILE FILE...";

// The first five lines repeat report_usage, so a change of the synopsis has to be made in both.
// Names, ranges and defaults are plain text here with no tie to option_table: a new row there
// stays undocumented until it is added here too.
const char* const report_help =
    "usage: kestrin_report [-o OUT.html] [--week-era N] [--input capture|log] [--from T] [--to T]\n"
    "                      [--truth FILE] [--limit NAME=VALUE]... [--json FILE|-] FILE\n"
    "                      [--campaign FILE] [--junit FILE] [--test-id ID] [--operator NAME]\n"
    "                      [--note TEXT] [--plateau-band C] [--plateau-min DURATION]\n"
    "       kestrin_report -o OUT.html [options] [--truth FILE]... FILE FILE...\n"
    "Writes one self-contained HTML report of a Kestrin run: a summary and interactive\n"
    "plots against GPS time. FILE is a raw capture of the receiver's binary output or a\n"
    "measurement log (the decoder window's CSV file); which one is told from its content.\n"
    "Several FILEs (captures, logs or kestrin_archive folders of units) make one report of\n"
    "the units side by side (-o needed): a column per unit, a verdict per unit.\n"
    "  -o, --output OUT   write the report to OUT (default: FILE with the extension .html);\n"
    "                     - writes it to standard output\n"
    "  --week-era N       place the 10-bit GPS week in era N (weeks 1024 N to 1024 N + 1023)\n"
    "                     instead of the era nearest the file's date\n"
    "  --input KIND       FILE is a capture or a log, whatever its content looks like\n"
    "  --from T, --to T   report only the span from T to T (either may be left out): GPS\n"
    "                     WEEK/TOW (2348/86400) or UTC (2025-01-05T00:16:22, 2025-01-05)\n"
    "  --truth FILE       judge the fixes against the true trajectory: a CSV file whose\n"
    "                     header names week,tow (or gps_seconds) and x,y,z, optionally\n"
    "                     vx,vy,vz (ECEF, m and m/s), in any order; with several inputs\n"
    "                     once for all or once per input, in their order\n"
    "  --plateau-band C   a temperature plateau stays within C degrees (default 2)\n"
    "  --plateau-min D    and lasts at least D (default 30min; s, min, h, d)\n"
    "  --limit NAME=VALUE pass or fail the run: the measured figure must be at most VALUE\n"
    "                     (repeatable). Names: pos50 pos95 pos-rms pos-max (m), vel95\n"
    "                     vel-max (m/s), not-judged (fixes), ttff95 ttff-max (s),\n"
    "                     no-fix-time (s), crc-failures (frames), gaps, gap-time (s),\n"
    "                     ttff95-cold ttff-max-cold ttff95-warm ttff-max-warm (s),\n"
    "                     current-max (mA, any plateau), current-slope (%/100K),\n"
    "                     availability-min (%, each plateau: at least), cn0-drop\n"
    "                     (dB-Hz, coldest plateau less hottest); per unit.\n"
    "                     A figure that cannot be measured fails its limit. TTFF\n"
    "                     limits hold the conservative bound (the reset right after\n"
    "                     the last frame before the fall) unless --campaign is given.\n"
    "                     judged-min=PERCENT: the share of the fixes the truth must\n"
    "                     judge for the position and velocity limits (default 99)\n"
    "  --campaign FILE    the kestrin_ttff CSV of the campaign the capture holds: its\n"
    "                     reset times and start kinds (cold, warm)\n"
    "  --json FILE        also write the summary and verdict as one JSON object\n"
    "                     (- for standard output)\n"
    "  --junit FILE       also write each limit as a JUnit test case (XML; - for\n"
    "                     standard output)\n"
    "  --test-id ID, --operator NAME, --note TEXT\n"
    "                     put on the page and in the JSON, for the acceptance record\n"
    "  -h, --help         this text\n"
    "  --version          the program's version\n"
    "Exit status: 0 written (and every limit met), 5 written but a limit not met,\n"
    "1 input or truth unreadable or unrecognised, or an output not written, 2 bad usage.\n";

namespace {

// Handles one --limit value. judged-min is split off before parse_limit because it goes into a
// field of its own, not into limits. As the table lets --limit repeat, a name given twice has to
// be caught here; otherwise two bounds for the same figure would stand side by side.
OptionError limit_value(std::string_view v, ReportOptions& o) {
    const std::string text_v(v);
    if (text_v.rfind("judged-min=", 0) == 0) {
        // The prefix is 11 characters long, so judged-min=95 leaves "95" to be read.
        const std::optional<double> percent = decimal_arg(text_v.substr(11));
        // Written as a negated range so that a NaN, for which both comparisons are false, would be
        // refused as well.
        if (!percent || !(*percent >= 0 && *percent <= 100)) {
            return option_value_text("limit", v, "judged-min=PERCENT, PERCENT from 0 to 100");
        }
        if (o.judged_min) {
            return std::string("--limit judged-min given twice");
        }
        o.judged_min = *percent;
        return std::nullopt;
    }
    std::string error;
    const auto limit = parse_limit(text_v, error);
    if (!limit) {
        return error;
    }
    for (const Limit& l : o.limits) {
        if (l.name == limit->name) {
            return std::string("--limit ") + limit_names[l.name].name + " given twice";
        }
    }
    o.limits.push_back(*limit);
    return std::nullopt;
}

// name comes with its dashes, since it opens the message unchanged. target is written only on
// success.
OptionError moment_value(std::string_view name, std::string_view v, std::optional<double>& target) {
    const auto t = parse_moment(std::string(v));
    if (!t) {
        return std::string(name) + " takes WEEK/TOW or a UTC date and time (2025-01-05T00:16:22)";
    }
    target = *t;
    return std::nullopt;
}

// apply is a plain function pointer, so the lambdas in the table cannot capture and must reach
// everything through o. It returns nullopt on success, otherwise the message for the user.
struct OptionRow {
    std::string_view name;
    std::string_view value;  // what its value is; empty: a flag
    bool repeats;            // a list, given once per item
    OptionError (*apply)(std::string_view value, ReportOptions& o);
};

// clang-format off
constexpr OptionRow option_table[] = {
    {"output", "FILE", false,
     [](std::string_view v, ReportOptions& o) { return text_arg("output", v, o.output); }},
    {"week-era", "N", false, [](std::string_view v, ReportOptions& o) -> OptionError {
         int era = 0;
         // Reads into a local, so o.era is set only by a number that passed the range 0 to 63 and
         // otherwise stays unset, which means no era was named.
         OptionError e = whole_option("week-era", v, 0, 63, era);
         if (!e) {
             o.era = era;
         }
         return e; }},
    {"input", "capture|log", false, [](std::string_view v, ReportOptions& o) -> OptionError {
         if (v != "capture" && v != "log") {
             return std::string("--input takes capture or log");
         }
         o.input_kind = v == "capture" ? InputKind::capture : InputKind::log;
         return std::nullopt; }},
    {"from", "T", false,
     [](std::string_view v, ReportOptions& o) { return moment_value("--from", v, o.from); }},
    {"to", "T", false,
     [](std::string_view v, ReportOptions& o) { return moment_value("--to", v, o.to); }},
    {"truth", "FILE", true, [](std::string_view v, ReportOptions& o) -> OptionError {
         std::string t;
         if (OptionError e = text_arg("truth", v, t)) {
             return e;
         }
         o.truths.push_back(t);
         // truth keeps the first file while truths holds them all in the order given, which is how
         // several truths are matched to several inputs.
         if (o.truth.empty()) {
             o.truth = t;
         }
         return std::nullopt; }},
    {"limit", "NAME=VALUE", true, [](std::string_view v, ReportOptions& o) -> OptionError {
         if (v.empty()) {
             return std::string("--limit: empty value");
         }
         return limit_value(v, o); }},
    {"plateau-band", "C", false, [](std::string_view v, ReportOptions& o) -> OptionError {
         double c = 0;
         OptionError e = decimal_option("plateau-band", v, {0.5, 100, "degrees"}, c);
         if (!e) {
             o.plateau_band = c;
         }
         return e; }},
    {"plateau-min", "DURATION", false, [](std::string_view v, ReportOptions& o) -> OptionError {
         const auto d = parse_duration(v);
         // The parsed duration is in seconds, so 30min arrives as 1800; anything under one second
         // is refused along with text that is no duration.
         if (!d || *d < 1) {
             return option_value_text("plateau-min", v,
                                      "a duration of at least 1 s (90, 30min, 2h)");
         }
         o.plateau_min = *d;
         return std::nullopt; }},
    {"json", "FILE", false,
     [](std::string_view v, ReportOptions& o) { return text_arg("json", v, o.json); }},
    {"campaign", "FILE", false,
     [](std::string_view v, ReportOptions& o) { return text_arg("campaign", v, o.campaign); }},
    {"junit", "FILE", false,
     [](std::string_view v, ReportOptions& o) { return text_arg("junit", v, o.junit); }},
    {"test-id", "ID", false,
     [](std::string_view v, ReportOptions& o) { return text_arg("test-id", v, o.test_id); }},
    {"operator", "NAME", false,
     [](std::string_view v, ReportOptions& o) { return text_arg("operator", v, o.operator_name); }},
    {"note", "TEXT", false,
     [](std::string_view v, ReportOptions& o) { return text_arg("note", v, o.note); }},
    {"help", "", false,
     [](std::string_view, ReportOptions& o) -> OptionError { o.help = true; return std::nullopt; }},
    {"version", "", false,
     [](std::string_view, ReportOptions& o) -> OptionError { o.version = true; return std::nullopt; }},
};
// clang-format on

}  // namespace

std::optional<ReportOptions> parse_report_options(const std::vector<std::string>& args,
                                                  std::string& error) {
    ReportOptions o;
    // The same option twice is a mistake, not "the last one wins"; --truth
    // and --limit are lists.
    const OptionForms forms{{{"-o", "output"}, {"-h", "help"}}, false};
    // Receives the words that are not options and keeps their order, on which the matching of
    // truths to inputs depends.
    const auto input = [&o](const std::string& word) -> OptionError {
        o.inputs.push_back(word);
        return std::nullopt;
    };
    if (OptionError e = read_options(args, option_table, o, forms, input)) {
        error = *e;
        return std::nullopt;
    }
    const bool have_input = !o.inputs.empty();
    if (have_input) {
        o.input = o.inputs.front();
    }
    // One input can lend its name to the report, as default_output does; several give no single
    // name to derive.
    if (o.inputs.size() > 1 && o.output.empty()) {
        error = "several inputs: name the report with -o";
        return std::nullopt;
    }
    // The table has to let --truth repeat for the sake of several inputs, so a second truth for a
    // single input is refused here.
    if (o.truths.size() > 1 && o.inputs.size() == 1) {
        error = "--truth given twice";
        return std::nullopt;
    }
    // One truth serves all inputs; beyond that the numbers must agree. Three truths for three
    // inputs pass, two for three do not.
    if (o.truths.size() > 1 && o.truths.size() != o.inputs.size()) {
        error = "--truth given " + std::to_string(o.truths.size()) + " times for " +
                std::to_string(o.inputs.size()) + " inputs: once for all, or once per input";
        return std::nullopt;
    }
    if (!o.campaign.empty() && o.inputs.size() > 1) {
        error = "--campaign goes with one input only";
        return std::nullopt;
    }
    // Both are GPS seconds by now, so a WEEK/TOW start can be checked against a UTC end. Equal
    // moments pass.
    if (o.from && o.to && *o.to < *o.from) {
        error = "--to is before --from";
        return std::nullopt;
    }
    // --help and --version are complete without an input, so they are exempt.
    if (!have_input && !o.help && !o.version) {
        error = "no input file";
        return std::nullopt;
    }
    return o;
}

namespace {

// Reads a plain decimal number from the front of s, as every number on the
// command line is read; false when there is none.
bool take_number(std::string_view& s, double& v) {
    if (s.empty() || s.front() < '0' || s.front() > '9') {
        return false;  // no sign: "T13:-5" is no time
    }
    // When the number runs to the end of s, the search gives npos, which min turns into the
    // length. "22.5Z" yields 22.5 and leaves "Z" for the caller.
    const std::size_t end = std::min(s.find_first_not_of("0123456789."), s.size());
    const std::optional<double> n = decimal_arg(s.substr(0, end));
    if (!n) {
        return false;
    }
    v = *n;
    s.remove_prefix(end);
    return true;
}

// Takes exactly the given number of digits, so fields have a fixed width: 2025-1-5 fails at the
// month, where "1-" is not two digits. s moves on only after success.
bool take_int(std::string_view& s, int& v, std::size_t digits) {
    if (s.size() < digits) {
        return false;
    }
    for (std::size_t i = 0; i < digits; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;  // "T-1:30" is no hour
        }
    }
    const std::optional<std::int64_t> n = whole_arg(s.substr(0, digits));
    if (!n) {
        return false;
    }
    v = static_cast<int>(*n);
    s.remove_prefix(digits);
    return true;
}

// Leaves s untouched when c is not in front, so it serves both for separators that must be there
// and for parts that may be missing, such as the seconds or the closing Z.
bool take(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) {
        return false;
    }
    s.remove_prefix(1);
    return true;
}

}  // namespace

// A slash selects the WEEK/TOW form, as a UTC date has none: 2348/86400 gives 2348 * 604800 +
// 86400 = 1420156800. Both forms must be used up to their last character, so trailing text makes
// the moment invalid instead of being dropped.
std::optional<double> parse_moment(const std::string& text) {
    std::string_view s = text;
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos) {
        std::string_view w = s.substr(0, slash), tow = s.substr(slash + 1);
        double week = 0, sec = 0;
        // The week must be a whole number and the time of week must stay below one full week; a
        // larger one is refused, not carried into the next week. Both are read as decimals, hence
        // the test with floor.
        if (!take_number(w, week) || !w.empty() || !take_number(tow, sec) || !tow.empty() ||
            week < 0 || week > 100000 || week != std::floor(week) || sec < 0 ||
            sec >= seconds_per_week) {
            return std::nullopt;
        }
        return week * seconds_per_week + sec;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    // The month is checked before days_in_month is called with it, so month 13 never reaches that
    // call. The order of the conditions matters.
    if (!take_int(s, y, 4) || !take(s, '-') || !take_int(s, mo, 2) || !take(s, '-') ||
        !take_int(s, d, 2) || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) {
        return std::nullopt;
    }
    // A date alone is complete: hour, minute and second keep their zeros, which means midnight
    // UTC.
    if (!s.empty()) {
        if (!(take(s, 'T') || take(s, ' ')) || !take_int(s, h, 2) || !take(s, ':') ||
            !take_int(s, mi, 2) || h > 23 || mi > 59) {
            return std::nullopt;
        }
        // The seconds may be left out, but a colon commits to them. The bound is 61, not 60, so
        // that 23:59:60 can be written.
        if (take(s, ':') && (!take_number(s, sec) || sec < 0 || sec >= 61)) {
            return std::nullopt;
        }
        // The result is ignored because Z is optional; the check for leftovers below still refuses
        // anything else.
        take(s, 'Z');
        if (!s.empty()) {
            return std::nullopt;
        }
    }
    const double unix_s =
        static_cast<double>(days_from_civil(y, mo, d)) * 86400 + h * 3600 + mi * 60 + sec;
    // UTC seconds since the GPS epoch, with leap seconds not yet counted: 2025-01-05T00:16:22
    // gives 1420071382 here, and the offset of 18 s makes it 1420071400.
    const double g = unix_s - gps_epoch_unix;
    // Moments before the GPS epoch, 1980-01-06, have no GPS time to return.
    if (g < 0) {
        return std::nullopt;
    }
    // GPS - UTC in force at the moment: the table is in GPS time, so the
    // offset n is the one with gps_utc_offset(g + n) == n. Around a leap
    // second two fit; the later is right, as the UTC second after 23:59:60
    // comes after the leap second (2017-01-01T00:00:00 is not 23:59:60).
    const int before = gps_utc_offset(g);
    // Looks one second further than before reaches, to find an offset that has just grown. For
    // 2017-01-01T00:00:00 g is 1167264000 and before is 17; at g + 18 the offset is 18, which
    // confirms itself, so the result is 1167264018. Away from a leap second both offsets are equal
    // and the choice makes no difference.
    const int after = gps_utc_offset(g + before + 1);
    return g + (gps_utc_offset(g + after) == after ? after : before);
}

// Replaces only the last extension: runs/unit.bin becomes runs/unit.html and run.tar.gz becomes
// run.tar.html, while a name without one gains .html. The folder stays, so the report lands beside
// its input.
std::string default_output(const std::string& input) {
    std::filesystem::path p = path_from_utf8(input);
    p.replace_extension(".html");
    return utf8_name(p);
}

}  // namespace kestrin::report
