/*
 * Turns the argument list into a filled Options or one error line. Each option is a table row
 * whose callback checks its value and writes it into Options; option_table joins the program's
 * rows to the bus's. parse_options hands that table to read_options, then settles what no single
 * row can judge: which word is the input, and which options need or exclude each other. Those
 * later checks see the finished Options, so they do not depend on the order of the words. The
 * usage and help texts are written by hand, apart from the table, so a new option has to be added
 * to both.
 */
#include "tools/kestrin_decode/options.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/bus/bus_names.h"
#include "common/option_table.h"
#include "decoder/gps_week.h"

namespace kestrin {

// The same words open help_head as a separate literal, so a change here has to be made there too.
const char* const usage_line =
    "usage: kestrin_decode [--json | --nmea] [--kml KML] [--gpx GPX] [--leap-seconds N] "
    "[--week-era N] [--nmea-pty [PATH]] [--stats] [-o OUT] [--raw RAW] "
    "[FILE | - | --port NAME [--reopen] [--duration SECONDS] "
    "[--mqtt URL --unit NAME [MQTT OPTIONS]]]";

namespace {

const char* const help_head =
    "usage: kestrin_decode [--json | --nmea] [--kml KML] [--gpx GPX] [--leap-seconds N] "
    "[--week-era N] [--nmea-pty [PATH]] [--stats] [-o OUT] [--raw RAW] "
    "[FILE | - | --port NAME [--reopen] [--duration SECONDS] "
    "[--mqtt URL --unit NAME [MQTT OPTIONS]]]\n"
    "Decodes the Kestrin receiver's binary output from a capture FILE, standard input\n"
    "(\"-\" or nothing) or a serial port at 9600 baud. A port, pipe or FIFO is decoded\n"
    "as its bytes arrive; what it delivers is then on the disk in OUT and RAW within\n"
    "about a second, as are KML and GPX, each a whole document at every fix.\n"
    "The input is opened before OUT, RAW, KML and GPX are created; none may be the input.\n"
    "  (default)            one measurement record per position frame, as the log file\n"
    "  --json               one JSON object per good frame instead\n"
    "  --nmea               NMEA 0183 sentences (GGA, RMC, GSA, GSV) per position frame instead\n"
    "  --kml KML            also write the run's fixes as a KML track\n"
    "  --gpx GPX            also write the run's fixes as a GPX track\n"
    "  --leap-seconds N     GPS - UTC in seconds for the UTC times (default: built-in table, 18\n"
    "                       since 2017)\n"
    "  --week-era N         place the 10-bit GPS week in era N (weeks 1024 N to 1024 N + 1023)\n"
    "                       instead of the era nearest the capture's date (the clock for a\n"
    "                       port or pipe); a placement far from that date is said on\n"
    "                       standard error\n"
    "  --nmea-pty           with --nmea: write the sentences to a new pseudo-terminal, whose\n"
    "                       name is printed on standard error (for gpsd; not on Windows)\n"
    "  --nmea-pty PATH      the same, and PATH made a symbolic link to it, group dialout,\n"
    "                       mode 0660, for gpsdctl add PATH (put a FILE before --nmea-pty)\n"
    "  --stats              counts of frames and dropped bytes on standard error at the end\n"
    "  -o, --output OUT     write the decoded lines to OUT instead of standard output\n"
    "  --raw RAW            also write every byte received, unchanged, to RAW\n"
    "  --port NAME          read the serial port NAME until Ctrl-C\n"
    "  --reopen             with --port: a lost port is opened again every second and the\n"
    "                       run goes on (the gap is said on standard error)\n"
    "  --duration SECONDS   with --port: stop after SECONDS (0.001 to 315360000, ten years)\n"
    "  --version            print the version and end\n"
    "Publishing on the lab's MQTT bus (with --port, which is then reopened as with\n"
    "--reopen; see docs/bus.md):\n"
    "  --unit NAME          the unit's name: topics PREFIX/NAME/raw, fix, health, ...\n"
    "                       (letters, digits, - _ .; up to 64)\n"
    "  --mqtt-store DIR     the store where chunks wait for the broker (default: a folder\n"
    "                       per unit under the user's local data)\n"
    "  --mqtt-store-max N   the store's bound in bytes, K, M or G (default 1G)\n";
const char* const help_tail = "Exit status: 0 done, 1 input or output failed, 2 bad usage.\n";
// The three pieces are joined with nothing between them, so each has to end its own last line.
const std::string full_help = std::string(help_head) + bus::bus_options_help + help_tail;

}  // namespace

// Points into full_help's buffer, so full_help has to stay defined above this line: within one
// source file such objects are initialised in order of definition.
const char* const help_text = full_help.c_str();

namespace {

using Error = std::optional<std::string>;

// What a flag sets.
template <bool Options::*flag>
Error set_flag(std::string_view, Options& o) {
    // The member is a template argument, so each flag gets a plain function of its own and its row
    // needs no captured state.
    o.*flag = true;
    return std::nullopt;
}

// --json and --nmea: one output form; the second named one is refused
// after the table is read (given twice is the table's).
template <OutputMode mode>
Error set_mode(std::string_view, Options& o) {
    // The default, records, doubles as "no form named yet". With --json --nmea the first call sets
    // json, and the second finds a mode other than records and stops here.
    if (o.mode != OutputMode::records) {
        return std::string("--json and --nmea: one or the other");
    }
    o.mode = mode;
    return std::nullopt;
}

// A whole number from 0 to hi, for an option that is nothing until given.
Error count_option(std::string_view name, std::string_view v, int hi, std::optional<int>& target) {
    int n = 0;
    Error e = whole_option(name, v, 0, hi, n);
    if (!e) {
        // The target is written only on success, so it stays without a value until a good number
        // is given. That keeps an explicit 0, as in --leap-seconds 0, apart from an option that
        // was left out.
        target = n;
    }
    return e;
}

// clang-format off
const OptionRow<Options> own_rows[] = {
    {"json", "", set_mode<OutputMode::json>},
    {"nmea", "", set_mode<OutputMode::nmea>},
    {"kml", "KML", [](std::string_view v, Options& o) { return text_arg("kml", v, o.kml); }},
    {"gpx", "GPX", [](std::string_view v, Options& o) { return text_arg("gpx", v, o.gpx); }},
    {"leap-seconds", "N", [](std::string_view v, Options& o) {
         return count_option("leap-seconds", v, max_leap_seconds, o.leap_seconds); }},
    {"week-era", "N", [](std::string_view v, Options& o) {
         return count_option("week-era", v, max_week_era, o.week_era); }},
    // The link's name, when the next word is no option: "--nmea-pty PATH".
    {"nmea-pty", "PATH", [](std::string_view v, Options& o) -> Error {
         // The flag is set apart from the name because PATH is optional: an empty link name with
         // the flag set means a pseudo-terminal without a link.
         o.nmea_pty = true;
         o.nmea_pty_link = v;
         return std::nullopt; },
     false, true},
    {"stats", "", set_flag<&Options::stats>},
    {"output", "OUT", [](std::string_view v, Options& o) { return text_arg("output", v, o.output); }},
    {"raw", "RAW", [](std::string_view v, Options& o) { return text_arg("raw", v, o.raw); }},
    {"port", "NAME", [](std::string_view v, Options& o) { return text_arg("port", v, o.port); }},
    {"reopen", "", set_flag<&Options::reopen>},
    {"duration", "SECONDS", [](std::string_view v, Options& o) {
         return decimal_option("duration", v, {min_duration_s, max_duration_s, "seconds"},
                               o.duration_s); }},
    {"unit", "NAME", [](std::string_view v, Options& o) { return bus::unit_option("unit", v, o.unit); }},
    {"mqtt-store", "DIR",
     [](std::string_view v, Options& o) { return text_arg("mqtt-store", v, o.mqtt_store); }},
    {"mqtt-store-max", "N", [](std::string_view v, Options& o) -> Error {
         // Tested ahead of the parser so that an empty value gets its own message instead of the
         // one about the size range.
         if (v.empty()) {
             return std::string("--mqtt-store-max: empty value");
         }
         const auto size = bus::parse_byte_size(v);
         if (!size) {
             return option_value_text("mqtt-store-max", v,
                                      "a size from 1 to 1048576G (bytes, or with K, M or G)");
         }
         o.mqtt_store_max = *size;
         return std::nullopt; }},
    {"help", "", set_flag<&Options::help>},
    {"version", "", set_flag<&Options::version>},
};
// clang-format on

// The program's rows and the bus's, one table.
const std::vector<OptionRow<Options>>& option_table() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<OptionRow<Options>> table =
        table_with_part(own_rows, bus::bus_option_rows, &Options::bus);
    return table;
}

DecodeParse failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

}  // namespace

DecodeParse parse_options(const std::vector<std::string>& args) {
    Options o;
    bool have_input = false;
    const auto input = [&o, &have_input](const std::string& word) -> Error {
        // A flag is needed here because o.input already holds "-" by default and cannot show
        // whether a word was given. Of two files, the second is the one named in the error.
        if (have_input) {
            return unexpected_argument_text(word);
        }
        o.input = word;
        have_input = true;
        return std::nullopt;
    };
    // A second -o, --raw, --port or --duration is a mistake, not an
    // override: the last one winning would silently write elsewhere.
    const OptionForms forms{{{"-o", "output"}, {"-h", "help"}}, false};
    // The first error ends the parse, and the partly filled Options is dropped with it.
    if (Error e = read_options(args, option_table(), o, forms, input)) {
        return failure(*e);
    }
    // "--nmea-pty capture.bin" fed a capture to a plain pseudo-terminal
    // before PATH existed, and still does: without a port or another input,
    // the word after --nmea-pty is the input.
    if (!o.nmea_pty_link.empty() && o.port.empty() && !have_input) {
        // The exchange also empties the link name, so no link is asked for under the capture's
        // name. For --nmea --nmea-pty capture.bin the input becomes capture.bin and the link is
        // empty; with --port, or with a FILE already given, the word stays the link. This has to
        // come before the checks that read have_input.
        o.input = std::exchange(o.nmea_pty_link, std::string());
        have_input = true;
    }
    // Checked here rather than in the row, since --nmea may come after --nmea-pty.
    if (o.nmea_pty && o.mode != OutputMode::nmea) {
        return failure("--nmea-pty needs --nmea");
    }
    if (o.nmea_pty && !o.output.empty()) {
        return failure("--nmea-pty and -o: one or the other");
    }
    if (have_input && !o.port.empty()) {
        return failure("a FILE and --port: one input or the other");
    }
    // A duration of 0 means not given; the smallest accepted value, 0.001, is already above it.
    if (o.port.empty() && o.duration_s > 0) {
        return failure("--duration needs --port");
    }
    if (o.port.empty() && o.reopen) {
        return failure("--reopen needs --port");
    }
    // Publishing is of a port's bytes as they arrive, under a unit's name;
    // the bus options mean nothing without it.
    if (o.bus.url.empty()) {
        // Without a URL, each of these members must still hold its default. A new option that only
        // makes sense when publishing belongs in this condition, or it would be accepted and
        // ignored.
        if (bus::bus_options_beyond_url(o.bus) || !o.unit.empty() || !o.mqtt_store.empty() ||
            o.mqtt_store_max != 0) {
            return failure("--unit, --mqtt-store* and the other --mqtt-* options need --mqtt URL");
        }
    } else if (o.port.empty()) {
        return failure("--mqtt needs --port");
    } else if (o.unit.empty()) {
        return failure("--mqtt needs --unit NAME");
    }
    // A publishing run is a long one: a lost port is tried again and the
    // run goes on, as with --reopen.
    if (!o.bus.url.empty()) {
        // Set only after the --reopen check above, which therefore judges what the user typed. By
        // now a URL implies a port, so the rule that reopening needs one still holds.
        o.reopen = true;
    }
    // An empty error goes with filled options; callers can tell success by options having a value.
    return {o, {}};
}

}  // namespace kestrin
