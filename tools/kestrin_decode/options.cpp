#include "tools/kestrin_decode/options.h"

#include <cstdint>
#include <string>
#include <utility>

#include "common/bus/bus_names.h"
#include "common/number_arg.h"
#include "decoder/gps_week.h"

namespace kestrin {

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
const std::string full_help = std::string(help_head) + bus::bus_options_help + help_tail;

}  // namespace

const char* const help_text = full_help.c_str();

namespace {

std::optional<int> leap_seconds(const std::string& text) {
    const std::optional<std::int64_t> v = whole_arg(text);
    if (!v || *v < 0 || *v > max_leap_seconds) {
        return std::nullopt;
    }
    return static_cast<int>(*v);
}

std::optional<int> week_era(const std::string& text) {
    const std::optional<std::int64_t> v = whole_arg(text);
    if (!v || *v < 0 || *v > max_week_era) {
        return std::nullopt;
    }
    return static_cast<int>(*v);
}

std::optional<double> duration_seconds(const std::string& text) {
    const std::optional<double> v = decimal_arg(text);
    if (!v || !(*v >= min_duration_s) || !(*v <= max_duration_s)) {
        return std::nullopt;
    }
    return v;
}

}  // namespace

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string* unknown) {
    Options o;
    bool have_input = false;
    bool have_duration = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Options that take a value take the next argument, whatever it is.
        std::string* value_of = nullptr;
        if (a == "-o" || a == "--output") {
            value_of = &o.output;
        } else if (a == "--raw") {
            value_of = &o.raw;
        } else if (a == "--port") {
            value_of = &o.port;
        } else if (a == "--kml") {
            value_of = &o.kml;
        } else if (a == "--gpx") {
            value_of = &o.gpx;
        }
        if (a == "--week-era") {
            if (i + 1 == args.size() || o.week_era) {
                return std::nullopt;
            }
            o.week_era = week_era(args[++i]);
            if (!o.week_era) {
                return std::nullopt;
            }
        } else if (a == "--leap-seconds") {
            if (i + 1 == args.size() || o.leap_seconds) {
                return std::nullopt;
            }
            o.leap_seconds = leap_seconds(args[++i]);
            if (!o.leap_seconds) {
                return std::nullopt;
            }
        } else if (value_of != nullptr || a == "--duration") {
            if (i + 1 == args.size() || args[i + 1].empty()) {
                return std::nullopt;
            }
            const std::string& v = args[++i];
            // A second -o, --raw, --port or --duration is a mistake, not an
            // override: the last one winning would silently write elsewhere.
            if (value_of != nullptr) {
                if (!value_of->empty()) {
                    return std::nullopt;
                }
                *value_of = v;
                continue;
            }
            const auto seconds = duration_seconds(v);
            if (!seconds || have_duration) {
                return std::nullopt;
            }
            o.duration_s = *seconds;
            have_duration = true;
        } else if (a == "--json" || a == "--nmea") {
            const OutputMode mode = a == "--json" ? OutputMode::json : OutputMode::nmea;
            if (o.mode != OutputMode::records && o.mode != mode) {
                return std::nullopt;
            }
            o.mode = mode;
        } else if (const int used = bus::take_bus_option(args, i, o.bus); used != 0) {
            if (used < 0) {
                return std::nullopt;
            }
            i += static_cast<std::size_t>(used) - 1;
        } else if (a == "--unit" || a == "--mqtt-store" || a == "--mqtt-store-max") {
            if (i + 1 == args.size() || args[i + 1].empty()) {
                return std::nullopt;
            }
            const std::string& v = args[++i];
            if (a == "--unit") {
                if (!o.unit.empty() || !bus::valid_unit(v)) {
                    return std::nullopt;
                }
                o.unit = v;
            } else if (a == "--mqtt-store") {
                if (!o.mqtt_store.empty()) {
                    return std::nullopt;
                }
                o.mqtt_store = v;
            } else {
                const auto size = bus::parse_byte_size(v);
                if (!size || o.mqtt_store_max != 0) {
                    return std::nullopt;
                }
                o.mqtt_store_max = *size;
            }
        } else if (a == "--nmea-pty") {
            o.nmea_pty = true;
            if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
                if (!o.nmea_pty_link.empty()) {
                    return std::nullopt;
                }
                o.nmea_pty_link = args[++i];
            }
        } else if (a == "--reopen") {
            o.reopen = true;
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if ((a.size() > 1 && a[0] == '-') || have_input) {
            if (unknown != nullptr && a.size() > 1 && a[0] == '-') {
                *unknown = a;
            }
            return std::nullopt;
        } else {
            o.input = a;
            have_input = true;
        }
    }
    // "--nmea-pty capture.bin" fed a capture to a plain pseudo-terminal
    // before PATH existed, and still does: without a port or another input,
    // the word after --nmea-pty is the input.
    if (!o.nmea_pty_link.empty() && o.port.empty() && !have_input) {
        o.input = std::exchange(o.nmea_pty_link, std::string());
        have_input = true;
    }
    if (o.nmea_pty && (o.mode != OutputMode::nmea || !o.output.empty())) {
        return std::nullopt;
    }
    if ((have_input && !o.port.empty()) || ((have_duration || o.reopen) && o.port.empty())) {
        return std::nullopt;
    }
    // Publishing is of a port's bytes as they arrive, under a unit's name;
    // the bus options mean nothing without it.
    const bus::BusSettings no_bus;
    const bool bus_options = o.bus.prefix != no_bus.prefix || !o.bus.ca.empty() ||
                             !o.bus.cert.empty() || !o.bus.key.empty() || o.bus.insecure ||
                             !o.bus.auth_file.empty() || !o.unit.empty() || !o.mqtt_store.empty() ||
                             o.mqtt_store_max != 0;
    if (o.bus.url.empty() ? bus_options : (o.port.empty() || o.unit.empty())) {
        return std::nullopt;
    }
    // A publishing run is a long one: a lost port is tried again and the
    // run goes on, as with --reopen.
    if (!o.bus.url.empty()) {
        o.reopen = true;
    }
    return o;
}

}  // namespace kestrin
