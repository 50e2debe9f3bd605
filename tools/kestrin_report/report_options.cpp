#include "report_options.h"

#include <charconv>
#include <filesystem>
#include <set>

namespace kestrin::report {

const char* const report_usage =
    "usage: kestrin_report [-o OUT.html] [--week-era N] [--input capture|log] [--truth FILE]\n"
    "                      [--limit NAME=VALUE]... [--json FILE|-] FILE";

const char* const report_help =
    "usage: kestrin_report [-o OUT.html] [--week-era N] [--input capture|log] [--truth FILE]\n"
    "                      [--limit NAME=VALUE]... [--json FILE|-] FILE\n"
    "Writes one self-contained HTML report of a Kestrin run: a summary and interactive\n"
    "plots against GPS time. FILE is a raw capture of the receiver's binary output or a\n"
    "measurement log (the decoder window's CSV file); which one is told from its content.\n"
    "  -o, --output OUT   write the report to OUT (default: FILE with the extension .html);\n"
    "                     - writes it to standard output\n"
    "  --week-era N       place the 10-bit GPS week in era N (weeks 1024 N to 1024 N + 1023)\n"
    "                     instead of the era nearest the file's date\n"
    "  --input KIND       FILE is a capture or a log, whatever its content looks like\n"
    "  --truth FILE       judge the fixes against the true trajectory: a CSV file whose\n"
    "                     header names week,tow (or gps_seconds) and x,y,z, optionally\n"
    "                     vx,vy,vz (ECEF, m and m/s), in any order\n"
    "  --limit NAME=VALUE pass or fail the run: the measured figure must be at most VALUE\n"
    "                     (repeatable). Names: pos50 pos95 pos-rms pos-max (m), vel95\n"
    "                     vel-max (m/s), not-judged (fixes), ttff95 ttff-max (s),\n"
    "                     no-fix-time (s), crc-failures (frames), gaps, gap-time (s).\n"
    "                     A figure that cannot be measured fails its limit.\n"
    "  --json FILE        also write the summary and verdict as one JSON object\n"
    "                     (- for standard output)\n"
    "  -h, --help         this text\n"
    "  --version          the program's version\n"
    "Exit status: 0 written (and every limit met), 5 written but a limit not met,\n"
    "1 input or truth unreadable or unrecognised, or an output not written, 2 bad usage.\n";

std::optional<ReportOptions> parse_report_options(const std::vector<std::string>& args,
                                                  std::string& error) {
    ReportOptions o;
    bool have_input = false;
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--output" || a == "--week-era" || a == "--input" || a == "--truth" ||
            a == "--limit" || a == "--json") {
            if (i + 1 == args.size() || args[i + 1].empty()) {
                error = a + " needs a value";
                return std::nullopt;
            }
            const std::string& v = args[++i];
            // The same option twice is a mistake, not "the last one wins".
            const std::string name = a == "-o" ? "--output" : a;
            if (name == "--limit") {
                const auto limit = parse_limit(v, error);
                if (!limit) {
                    return std::nullopt;
                }
                for (const Limit& l : o.limits) {
                    if (l.name == limit->name) {
                        error = std::string("--limit ") + limit_names[l.name].name + " given twice";
                        return std::nullopt;
                    }
                }
                o.limits.push_back(*limit);
                continue;
            }
            if (!given.insert(name).second) {
                error = a + " given twice";
                return std::nullopt;
            }
            if (name == "--output") {
                o.output = v;
            } else if (name == "--truth") {
                o.truth = v;
            } else if (name == "--json") {
                o.json = v;
            } else if (name == "--input") {
                if (v != "capture" && v != "log") {
                    error = "--input takes capture or log";
                    return std::nullopt;
                }
                o.input_kind = v == "capture" ? InputKind::capture : InputKind::log;
            } else {
                int era = 0;
                const auto res = std::from_chars(v.data(), v.data() + v.size(), era);
                if (res.ec != std::errc() || res.ptr != v.data() + v.size() || era < 0 ||
                    era > 63) {
                    error = "--week-era takes a whole number from 0 to 63";
                    return std::nullopt;
                }
                o.era = era;
            }
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else if (have_input) {
            error = "one input file only";
            return std::nullopt;
        } else {
            o.input = a;
            have_input = true;
        }
    }
    if (!have_input && !o.help && !o.version) {
        error = "no input file";
        return std::nullopt;
    }
    return o;
}

std::string default_output(const std::string& input) {
    std::filesystem::path p(input);
    p.replace_extension(".html");
    return p.string();
}

}  // namespace kestrin::report
