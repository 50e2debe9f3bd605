#pragma once
// The command line of kestrin_decode.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bus/bus_settings.h"
#include "tools/kestrin_decode/stream_decoder.h"

namespace kestrin {

struct Options {
    std::string input = "-";          // capture file; "-": standard input
    std::string port;                 // serial port to read instead of a file
    double duration_s = 0;            // with a port: stop after this long; 0: at Ctrl-C only
    std::string raw;                  // copy of every byte received
    std::string output;               // decoded lines; empty: standard output
    std::string kml, gpx;             // the run's fixes as a track
    std::optional<int> leap_seconds;  // GPS - UTC; nothing: the built-in table
    std::optional<int> week_era;      // 1024-week era of the first frame; nothing: by date
    OutputMode mode = OutputMode::records;
    bool nmea_pty = false;      // the sentences to a new pseudo-terminal
    std::string nmea_pty_link;  // and a symbolic link of this name to it
    bool reopen = false;        // with a port: a lost port is retried, the run goes on
    bool stats = false;
    // --mqtt: the run published on the lab's bus (with --port only).
    bus::BusSettings bus;
    std::string unit;                  // --unit: the name under the prefix
    std::string mqtt_store;            // --mqtt-store: the store's folder
    std::uint64_t mqtt_store_max = 0;  // --mqtt-store-max; 0: the default (1 GB)
    bool help = false;
    bool version = false;
};

// The range --duration accepts: a millisecond up to ten years (of 365 days).
constexpr double min_duration_s = 0.001;
constexpr double max_duration_s = 10 * 365 * 86400.0;
// The range --leap-seconds accepts (GPS - UTC was 18 s from 2017).
constexpr int max_leap_seconds = 255;

extern const char* const usage_line;
// The fuller text of --help, usage line first.
extern const char* const help_text;

struct DecodeParse {
    std::optional<Options> options;  // nothing on a usage error
    std::string error;               // one line, when there are no options
};

// Reads the arguments after the program name. A usage error: an unknown
// option, a missing, empty or bad value, an option given twice, a file and
// a port or two files, --duration or --reopen without a port, --json with
// --nmea, --nmea-pty without --nmea or with -o, --mqtt without --port or
// --unit, --unit or a --mqtt-* option without --mqtt. --nmea-pty takes the
// next argument as the link's name when it does not start with "-".
DecodeParse parse_options(const std::vector<std::string>& args);

}  // namespace kestrin
