#pragma once
// The command line of kestrin_ttff: the two ports, the start kind, how many
// runs and the limits of one run, the outputs. Any mistake is a usage error
// (exit status 2).
#include <optional>
#include <string>
#include <vector>

namespace kestrin {

// Cold: the factory reset, which forgets almanac and ephemeris. Warm: the
// receiver reset, which restarts with what the receiver knew.
enum class StartKind { cold, warm };
// The position state a run waits for: "GPS pos" (or better), or only
// "Verif GPS pos".
enum class FixLevel { gps, verified };

struct TtffOptions {
    std::string nmea_port;    // UART 1: the reset goes out here, its answer comes back
    std::string binary_port;  // UART 2: the binary frames
    StartKind start = StartKind::cold;
    int runs = 0;
    FixLevel fix = FixLevel::gps;
    double timeout_s = 300;            // no fix this long after the answer: the run failed
    double settle_s = 5;               // the fixed receiver before each reset
    double answer_timeout_s = 5;       // no $GPRXI or $GPRXE this long after the reset: failed
    std::optional<double> max_ttff_s;  // criterion on the 95th percentile
    std::string output;                // the CSV of the runs
    std::string raw;                   // every byte of UART 2, as it came
    bool append = false;               // -o holds runs already: go on from its last
    bool overwrite = false;            // -o holds runs already: replace them
    bool json = false;                 // the summary as one JSON object
    bool help = false;
    bool version = false;
};

struct TtffParse {
    std::optional<TtffOptions> options;  // nothing on a usage error
    std::string error;                   // one line, when there are no options
};

// args: the arguments after the program name.
TtffParse parse_ttff_options(const std::vector<std::string>& args);

const char* start_kind_name(StartKind s);  // "cold", "warm"

extern const char* const ttff_usage_line;
// The text of --help, usage first.
extern const char* const ttff_help_text;

}  // namespace kestrin

namespace kestrin {

// Why the names cannot work together (one line, names made printable), or
// nothing: the two ports one device, an output onto a port, -o and --raw
// one file. Checked on the names, before anything is opened.
std::optional<std::string> ttff_conflict(const TtffOptions& o);

}  // namespace kestrin
