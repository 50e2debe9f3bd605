/*
 * Turns the command line into SimOptions and writes the help text. One table holds each option's
 * name, value, help and setter: read_options() uses it to apply the arguments, and help_text()
 * prints it. parse_options() first sets the program's defaults, then reads the arguments, then
 * checks which options go together, and last derives the settings that follow from others. Setters
 * and checks return an empty optional for success or the message to show, and the first error ends
 * the parsing.
 */
#include "tools/kestrin_sim/sim_options.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bus/bus_settings.h"
#include "common/console.h"
#include "common/number_arg.h"
#include "common/option_table.h"
#include "kestrin_version.h"
#include "tools/kestrin_sim/speed_pacer.h"
#include "tools/kestrin_sim/thermal.h"

namespace kestrin::sim {

namespace {

using Error = std::optional<std::string>;

// "--name VALUE: <why>", a value of the options whose refusals say more
// than a range.
Error bad(std::string_view option, std::string_view value, const std::string& why) {
    return "--" + std::string(option) + " " + printable(value) + ": " + why;
}

// lo < value <= hi, or lo <= value <= hi when lo_inclusive.
Error set_number(std::string_view option, std::string_view value, double lo, double hi,
                 bool lo_inclusive, double& target) {
    return decimal_option(option, value, {lo, hi, "a number", lo_inclusive}, target);
}

Error set_serial(std::string_view value, SimOptions& o) {
    // The serial number is also sent inside a status sentence, where "$", "*" and "," are
    // delimiters, so these are refused along with the space and control characters. Bytes from
    // 0x80 up fail whether char is signed or not: as negative values they miss the lower bound, as
    // positive ones the upper.
    bool fits = value.size() == 4;
    for (char c : value) {
        fits = fits && c > 0x20 && c < 0x7F && c != '$' && c != '*' && c != ',';
    }
    if (!fits) {
        return bad("serial", value, "expected four printable ASCII characters");
    }
    // The loop may index four characters only because the length was checked above; the target
    // array holds exactly four bytes.
    for (std::size_t i = 0; i < 4; ++i) {
        o.config.start.serial[i] = static_cast<std::uint8_t>(value[i]);
    }
    return std::nullopt;
}

// "MIN:MAX" in seconds, a range that holds at least one whole epoch.
Error set_ttff(std::string_view option, std::string_view value, TtffRange& target) {
    // Without a colon both ends stay empty, so a missing separator, a bad number and a range that
    // is too wide or too narrow all end in the same message. For "40:90" the ends are 40 and 90,
    // and the span compared with ttff_min_span_s is 50.
    const std::size_t colon = value.find(':');
    const auto lo =
        colon == std::string_view::npos ? std::nullopt : decimal_arg(value.substr(0, colon));
    const auto hi =
        colon == std::string_view::npos ? std::nullopt : decimal_arg(value.substr(colon + 1));
    if (!lo || !hi || *lo < ttff_lowest_s || *hi > ttff_highest_s || *hi - *lo < ttff_min_span_s) {
        return bad(option, value,
                   "expected MIN:MAX in seconds, " + range_end_text(ttff_lowest_s) +
                       " <= MIN, MIN + " + range_end_text(ttff_min_span_s) +
                       " <= MAX <= " + range_end_text(ttff_highest_s));
    }
    target = {*lo, *hi};
    return std::nullopt;
}

// A duration: "14d", "2h", "90m", "30s" or seconds, within (0, hi].
Error set_duration(std::string_view option, std::string_view value, double hi, double& target) {
    // Zero is refused as well as negative times, because check_capture() and check_combination()
    // read 0 in span and resets_every as "option not given". The message shows the limit in days:
    // 400 * 86400 s is printed as 400.
    const auto v = parse_duration(value);
    if (!v || *v <= 0 || *v > hi) {
        return bad(option, value,
                   "expected a duration above 0 and at most " + range_end_text(hi / 86400) +
                       " days (14d, 2h, 90m, 30s, or seconds)");
    }
    target = *v;
    return std::nullopt;
}

constexpr double longest_span_s = 400 * 86400.0;

// Cuts the list at its commas and converts piece by piece: "6h,30h,2d" becomes 21600, 108000 and
// 172800 s. The times must rise strictly, so a repeated time is refused like an earlier one.
Error set_power_cycles(std::string_view value, SimOptions& o) {
    o.power_cycles.clear();
    std::string_view rest = value;
    while (true) {
        const std::size_t comma = rest.find(',');
        double t = 0;
        // When no comma is left, substr(0, npos) takes the whole rest as the last piece. The
        // message from set_duration() is dropped for one that shows the full list and the expected
        // form.
        if (Error e = set_duration("power-cycles", rest.substr(0, comma), longest_span_s, t)) {
            return bad("power-cycles", value,
                       "expected rising times since the start, comma-separated (6h,30h,2d)");
        }
        if (!o.power_cycles.empty() && t <= o.power_cycles.back()) {
            return bad("power-cycles", value, "expected rising times");
        }
        o.power_cycles.push_back(t);
        if (comma == std::string_view::npos) {
            return std::nullopt;
        }
        // Steps past the comma too; the case without a comma has returned just above, so comma + 1
        // cannot wrap around.
        rest.remove_prefix(comma + 1);
    }
}

Error set_thermal(std::string_view value, SimOptions& o) {
    if (value.empty()) {
        return bad("thermal", value, "expected cycle:LO:HI:N[:DWELL[:RAMP]] or a CSV file");
    }
    // The text is kept for both forms, since check_combination() takes a non-empty thermal as the
    // sign that --thermal was given. A cycle is parsed at once, so its mistakes show up as option
    // errors; anything else is only stored as a file name, and no file is opened here.
    o.thermal = value;
    if (is_thermal_cycle(o.thermal)) {
        std::string why;
        auto profile = parse_thermal_cycle(o.thermal, why);
        if (!profile) {
            return bad("thermal", value, why);
        }
        o.config.thermal.profile = std::move(*profile);
    }
    return std::nullopt;
}

Error set_current_step(std::string_view value, SimOptions& o) {
    // The part before "@" is the current in mA and the part after it the time: "15@6h" gives 15 mA
    // from 21600 s on. The sign is allowed, so a step can also lower the current, and the limit of
    // 200 applies to its size.
    const std::size_t at = value.find('@');
    const auto ma = at == std::string_view::npos ? std::nullopt : decimal_arg(value.substr(0, at));
    const auto when =
        at == std::string_view::npos ? std::nullopt : parse_duration(value.substr(at + 1));
    if (!ma || !when || std::fabs(*ma) > 200) {
        return bad("current-step", value,
                   "expected MA@TIME: -200..200 mA from TIME since the start (3d, 6h, 600)");
    }
    o.config.thermal.current_step = CurrentStep{*when, *ma};
    return std::nullopt;
}

// One row of the option table. The setters are plain function pointers, which lambdas without
// captures convert to, so the table can be constexpr. A setter repeats its option's name only for
// its error messages, so a renamed row needs the new name in both places. The order of the rows is
// the order in the help text.
struct OptionSpec {
    std::string_view name;
    std::string_view value;  // what its value is; empty: a flag
    std::string_view help;
    Error (*apply)(std::string_view value, SimOptions& o);
};

// clang-format off
constexpr OptionSpec option_table[] = {
    {"binary", "PORT", "UART 2: serial port for the binary frames (COM3, /dev/ttyUSB0)",
     [](std::string_view v, SimOptions& o) -> Error { o.binary_port = v; return std::nullopt; }},
    {"nmea", "PORT", "UART 1: serial port for commands and sentences",
     [](std::string_view v, SimOptions& o) -> Error { o.nmea_port = v; return std::nullopt; }},
    {"pty", "", "make a pseudo-terminal for each UART and print the two paths to open\n"
                "(Linux and other Unix systems only)",
     [](std::string_view, SimOptions& o) -> Error { o.pty = true; return std::nullopt; }},
    {"duration", "SECONDS", "stop after this time (default: run until Ctrl-C)",
     [](std::string_view v, SimOptions& o) {
         // The lower end is exclusive: 0 is refused, so a duration that was given can be told from
         // one that was not by testing it against 0, as check_capture() does.
         return set_number("duration", v, 0, 1e9, false, o.duration); }},
    {"serial", "XXXX", "serial number, four printable ASCII characters (default A001)", set_serial},
    {"model", "CODE", "model code: 1 Engineering Model, 2 Orbital Simulation, 3 Flight Model\n"
                      "(default 3; 0..255 accepted)",
     [](std::string_view v, SimOptions& o) {
         return whole_option("model", v, 0, 255, o.config.start.model); }},
    {"antenna", "STATE", "antenna state 0..3: bit 0 antenna fed, bit 1 LNA 2 (default 1)",
     [](std::string_view v, SimOptions& o) {
         return whole_option("antenna", v, 0, 3, o.config.start.antenna); }},
    {"message", "CODE", "UART 2 message: 0 none, 1 LLH_POS, 2 ECEF_POS, 3 ECEF_POS_VELOCITY,\n"
                        "4 ECEF_POS_VELOCITY_STATUS (default 4)",
     [](std::string_view v, SimOptions& o) {
         return whole_option("message", v, 0, 4, o.config.start.message); }},
    {"period", "SECONDS", "UART 2 message period, 1..600 (default 1)",
     [](std::string_view v, SimOptions& o) {
         // The limits are the constants shared with receiver_state.h; the help text and usage
         // spell out 1..600 by hand and must follow a change.
         return whole_option("period", v, period_min, period_max, o.config.start.period); }},
    {"mask1", "HEX", "first sentence mask, 00..3F: bit 3 GPRXI, 4 GPRXL, 5 GPRXE (default 38)",
     [](std::string_view v, SimOptions& o) {
         // The digits are read as hexadecimal, with or without the usual habit of writing masks
         // that way: "38" means 0x38, which sets bits 3, 4 and 5 and so switches on all three
         // kinds of status sentence.
         return whole_option("mask1", v, 0, mask_max, o.config.start.mask1, Digits::hexadecimal); }},
    {"mask2", "HEX", "second sentence mask, 00..3F: bit 0 GGA, 1 GSA, 2 GLL, 3 RMC, 4 VTG,\n"
                     "5 GSV (default 09)",
     [](std::string_view v, SimOptions& o) {
         return whole_option("mask2", v, 0, mask_max, o.config.start.mask2, Digits::hexadecimal); }},
    {"altitude", "KM", "orbit altitude above the equator, 100..2000 km (default 500)",
     [](std::string_view v, SimOptions& o) {
         // The option is in kilometres and the orbit in metres, so the value is read into a local
         // first: 500 becomes 500000. After a refusal the field is written all the same, but the
         // error is returned with it.
         double km = 0;
         Error e = set_number("altitude", v, 100, 2000, true, km);
         o.config.orbit.altitude_m = km * 1000.0;
         return e; }},
    {"inclination", "DEG", "orbit inclination, 0..180 degrees (default 97.4)",
     [](std::string_view v, SimOptions& o) {
         return set_number("inclination", v, 0, 180, true, o.config.orbit.inclination_deg); }},
    {"error-every", "SECONDS", "send an error report this often, codes 1 to 6 in turn",
     [](std::string_view v, SimOptions& o) {
         // Zero is excluded here as it is for --duration, since an interval of no length has no
         // meaning.
         return set_number("error-every", v, 0, 1e9, false, o.config.error_every); }},
    {"corrupt", "RATE", "share of frames sent with a wrong CRC, 0..1 (default 0)",
     [](std::string_view v, SimOptions& o) {
         return set_number("corrupt", v, 0, 1, true, o.config.faults.corrupt); }},
    {"noise", "RATE", "share of frames preceded by 1 to 8 junk bytes (never 0x70), 0..1",
     [](std::string_view v, SimOptions& o) {
         return set_number("noise", v, 0, 1, true, o.config.faults.noise); }},
    {"replay", "FILE", "send this raw UART 2 capture at 960 bytes/s instead of simulated\n"
                       "frames; stops at its end unless --loop",
     [](std::string_view v, SimOptions& o) -> Error {
         // An empty name is refused because the later checks take an empty replay_file as "no
         // --replay"; accepting it would drop the option without a word. The names for --truth and
         // --capture are refused for the same reason.
         if (v.empty()) {
             return bad("replay", v, "expected a file name");
         }
         o.replay_file = v;
         return std::nullopt; }},
    {"loop", "", "with --replay: start the capture again at its end",
     [](std::string_view, SimOptions& o) -> Error { o.loop = true; return std::nullopt; }},
    {"start-fixed", "", "have a fix from the start (default: a cold start, as at power-up)",
     [](std::string_view, SimOptions& o) -> Error {
         // Overrides the false that parse_options() sets before it reads the arguments.
         o.config.start_fixed = true; return std::nullopt; }},
    {"ttff-cold", "MIN:MAX", "time from a cold start (power-up, Factory Reset) to the first\n"
                             "fix, drawn uniformly, s (default 40:90)",
     [](std::string_view v, SimOptions& o) { return set_ttff("ttff-cold", v, o.config.ttff_cold); }},
    {"ttff-warm", "MIN:MAX", "time from a warm start (Receiver Reset after a fix) to the first\n"
                             "fix, s (default 15:35)",
     [](std::string_view v, SimOptions& o) { return set_ttff("ttff-warm", v, o.config.ttff_warm); }},
    {"speed", "N", "run N times faster than real time, 1..10 (default 1); the lines stay\n"
                   "at 9600 baud, which bounds what they carry per simulated second",
     [](std::string_view v, SimOptions& o) {
         return set_number("speed", v, speed_min, speed_max, true, o.config.speed); }},
    {"pos-sigma", "M", "position error of the fixes, per ECEF axis, 0..1000 m, slowly\n"
                       "correlated (default 3; 0: exact)",
     [](std::string_view v, SimOptions& o) {
         return set_number("pos-sigma", v, 0, 1000, true, o.config.pos_sigma); }},
    {"vel-sigma", "M/S", "velocity error of the fixes, per ECEF axis, 0..10 m/s (default\n"
                         "0.05; 0: exact)",
     [](std::string_view v, SimOptions& o) {
         return set_number("vel-sigma", v, 0, 10, true, o.config.vel_sigma); }},
    {"truth", "FILE", "write the true trajectory to FILE as it goes, one CSV line per\n"
                      "epoch: week,tow,x,y,z,vx,vy,vz (full GPS week; ECEF m, m/s)",
     [](std::string_view v, SimOptions& o) -> Error {
         if (v.empty()) {
             return bad("truth", v, "expected a file name");
         }
         o.truth_file = v;
         return std::nullopt; }},
    {"seed", "N", "seed of tracking, drift, faults, times to first fix and fix errors,\n"
                   "0..4294967295 (default 1)",
     [](std::string_view v, SimOptions& o) {
         return whole_option("seed", v, 0, 4294967295LL, o.config.seed); }},
    {"thermal", "PROFILE", "drive the board's temperature from a chamber: cycle:LO:HI:N[:DWELL[:RAMP]]\n"
                           "(N cycles from 20 C to HI and LO, dwell 2h and ramp 1h unless\n"
                           "given) or a CSV file of time,setpoint lines (s, deg C)", set_thermal},
    {"board-offset", "C", "the board sits this far above the chamber, -20..50 C (default 5)",
     [](std::string_view v, SimOptions& o) {
         return set_number("board-offset", v, -20, 50, true, o.config.thermal.board_offset_c); }},
    {"thermal-lag", "SECONDS", "time constant of the board following the chamber, 0..86400 s\n"
                               "(default 600)",
     [](std::string_view v, SimOptions& o) {
         return set_number("thermal-lag", v, 0, 86400, true, o.config.thermal.lag_s); }},
    {"current-slope", "PERCENT", "supply current's rise per 100 K about its 20 C value, -50..50 %\n"
                                 "(default 8)",
     [](std::string_view v, SimOptions& o) {
         // Given in percent but held as a fraction, so 8 is stored as 0.08.
         double pct = 0;
         Error e = set_number("current-slope", v, -50, 50, true, pct);
         o.config.thermal.current_slope = pct / 100.0;
         return e; }},
    {"current-noise", "MA", "noise of the supply current with --thermal, 0..20 mA (default 0.8)",
     [](std::string_view v, SimOptions& o) {
         return set_number("current-noise", v, 0, 20, true, o.config.thermal.current_noise_ma); }},
    {"current-step", "MA@TIME", "with --thermal: the current steps by MA from TIME on (a fault)",
     set_current_step},
    {"lose-lock-above", "C", "with --thermal: no lock while the board is hotter than C (a fault)",
     [](std::string_view v, SimOptions& o) {
         // Read into a local because the target is optional and has no number to write to until it
         // is assigned. It must stay unset when the option is absent: check_combination() looks at
         // whether it holds a value, not at which one, as 0 C is a valid threshold.
         double c = 0;
         Error e = set_number("lose-lock-above", v, -200, 300, true, c);
         o.config.thermal.lose_lock_above_c = c;
         return e; }},
    {"unit", "NAME", "the unit's name: another seed and slightly other supply values, so\n"
                     "units of one campaign differ",
     // A name as on the bus: it names the unit's folder in an archive.
     [](std::string_view v, SimOptions& o) { return bus::unit_option("unit", v, o.unit); }},
    {"capture", "FILE", "write what UART 2 carries over --span of simulated time to FILE, as\n"
                        "fast as the machine goes (no ports)",
     [](std::string_view v, SimOptions& o) -> Error {
         if (v.empty()) {
             return bad("capture", v, "expected a file name");
         }
         o.capture_file = v;
         return std::nullopt; }},
    {"span", "DURATION", "with --capture: the simulated time, up to 400 days (14d, 36h)",
     [](std::string_view v, SimOptions& o) {
         // The span shares its limit with --resets-every and --power-cycles, 400 days or 34560000
         // s.
         return set_duration("span", v, longest_span_s, o.span); }},
    {"resets-every", "DURATION", "with --capture: a Receiver Reset command this often",
     [](std::string_view v, SimOptions& o) {
         return set_duration("resets-every", v, longest_span_s, o.resets_every); }},
    {"power-cycles", "TIMES", "with --capture: the supply switched off and on at these times since\n"
                              "the start (6h,30h,2d): a cold start each", set_power_cycles},
    {"help", "", "show this text",
     [](std::string_view, SimOptions& o) -> Error { o.help = true; return std::nullopt; }},
    {"version", "", "show the version",
     [](std::string_view, SimOptions& o) -> Error { o.version = true; return std::nullopt; }},
};
// clang-format on

Error check_capture(const SimOptions& o) {
    // Without a capture file, one of the three options that only shape a capture is an error
    // rather than being ignored.
    if (o.capture_file.empty()) {
        if (o.span > 0 || o.resets_every > 0 || !o.power_cycles.empty()) {
            return std::string("--span, --resets-every and --power-cycles need --capture FILE");
        }
        return std::nullopt;
    }
    // The speed is compared with its default of 1, so writing out --speed 1 beside --capture
    // passes, while a duration or a port name counts as soon as it is set.
    if (o.pty || !o.binary_port.empty() || !o.nmea_port.empty() || !o.replay_file.empty() ||
        o.duration > 0 || o.config.speed != 1) {
        return std::string(
            "--capture runs without ports: it cannot be combined with --pty, --binary, --nmea, "
            "--replay, --duration or --speed");
    }
    if (o.span <= 0) {
        return std::string("--capture needs --span DURATION");
    }
    // Both names are compared as typed. An absent --truth cannot match, because capture_file is
    // known to be non-empty at this point.
    if (o.truth_file == o.capture_file) {
        return std::string("--truth and --capture name the same file");
    }
    return std::nullopt;
}

Error check_combination(const SimOptions& o) {
    // Tests only whether the two optionals hold a value. This check stands before the split below,
    // so it covers runs with ports and captures alike.
    const bool thermal_options =
        o.config.thermal.current_step || o.config.thermal.lose_lock_above_c;
    if (thermal_options && o.thermal.empty()) {
        return std::string("--current-step and --lose-lock-above need --thermal PROFILE");
    }
    // Any capture option sends the whole decision to check_capture(). The port checks below must
    // not run for a capture, which has no port and would be refused by them.
    if (!o.capture_file.empty() || o.span > 0 || o.resets_every > 0 || !o.power_cycles.empty()) {
        return check_capture(o);
    }
    const bool named_port = !o.binary_port.empty() || !o.nmea_port.empty();
    if (o.pty && named_port) {
        return std::string("--pty cannot be combined with --binary or --nmea");
    }
    if (!o.pty && !named_port) {
        return std::string("no port: give --pty, or --binary PORT and/or --nmea PORT");
    }
    // Reached only with --pty or at least one named port, so what is caught here is --replay with
    // --nmea alone: the capture is UART 2 data and would have no line to go out on.
    if (!o.replay_file.empty() && !o.pty && o.binary_port.empty()) {
        return std::string("--replay needs the binary port (--binary PORT or --pty)");
    }
    if (o.loop && o.replay_file.empty()) {
        return std::string("--loop needs --replay FILE");
    }
    return std::nullopt;
}

}  // namespace

// The steps depend on their order. Defaults come before the arguments, so that --start-fixed,
// --pos-sigma and --vel-sigma can override them; the derived settings come after the checks,
// because they read file names the arguments have set. The result is marked ok on just two paths,
// help or version and the full run through.
OptionsResult parse_options(const std::vector<std::string>& args) {
    OptionsResult r;
    // The program starts as a receiver at power-up does, without a fix.
    r.options.config.start_fixed = false;
    r.options.config.pos_sigma = default_pos_sigma_m;
    r.options.config.vel_sigma = default_vel_sigma_mps;
    // A second value is a mistake, not an override: the last one winning
    // would silently run another receiver or write elsewhere.
    const OptionForms forms{{}, false};
    if (Error e = read_options(args, option_table, r.options, forms, NoOperands{})) {
        r.error = *e;
        return r;
    }
    // Placed before the combination check, so that --help alone is accepted although it names no
    // port.
    if (r.options.help || r.options.version) {
        r.ok = true;
        return r;
    }
    if (Error e = check_combination(r.options)) {
        r.error = *e;
        return r;
    }
    // During a replay the frames come from the file, so the simulation makes none of its own. A
    // capture records UART 2 only, so the sentences of UART 1 are left out of it.
    r.options.config.binary_frames = r.options.replay_file.empty();
    r.options.config.truth_log = !r.options.truth_file.empty();
    r.options.config.epoch_sentences = r.options.capture_file.empty();
    if (!r.options.unit.empty()) {
        // FNV-1a of the name: each unit its own sky, noise and draws, and a
        // 20 C current up to 6 mA either side, as units of one batch differ.
        std::uint32_t h = 2166136261u;
        // The cast matters where char is signed: a byte such as 0xE9 would otherwise be extended
        // to 0xFFFFFFE9 and flip the upper bits, giving the same name another hash on another
        // platform. The product wraps modulo 2^32, as the hash requires.
        for (char c : r.options.unit) {
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        }
        // Combined with the seed rather than replacing it, so --seed still changes the run of a
        // named unit, while the same seed and name repeat it.
        r.options.config.seed ^= h;
        // The remainder runs from 0 to 12, so the shift is a whole number of mA: a remainder of 0
        // gives -6, 6 gives none and 12 gives +6.
        r.options.config.thermal.current_20c_ma += static_cast<double>(h % 13) - 6.0;
    }
    r.ok = true;
    return r;
}

std::string usage_line() {
    return "usage: kestrin_sim (--pty | --binary PORT | --nmea PORT ... | --capture FILE --span "
           "DURATION) [options]; "
           "kestrin_sim --help lists them";
}

std::string help_text() {
    std::string text =
        "kestrin_sim plays the Kestrin receiver on two serial ports at 9600 baud:\n"
        "binary frames on UART 2, command sentences in and status and standard NMEA\n"
        "sentences out on UART 1. It flies a circular low-Earth orbit from the\n"
        "moment it starts. With --capture it writes what UART 2 would carry over a\n"
        "simulated span to a file instead, as fast as the machine goes.\n\n"
        "usage: kestrin_sim (--pty | --binary PORT | --nmea PORT ...) [options]\n"
        "       kestrin_sim --capture FILE --span DURATION [options]\n\n"
        "options (--name VALUE or --name=VALUE):\n";
    // Lays out each option from the table, with its head on the left and its help lines from
    // column 26 on; a newline inside the help starts a new output line.
    for (const OptionSpec& spec : option_table) {
        std::string head = "  --" + std::string(spec.name);
        if (!spec.value.empty()) {
            head += " " + std::string(spec.value);
        }
        constexpr std::size_t column = 26;
        // At least two spaces always separate head and help. "  --pty" is padded from 7 to 26
        // characters, but "  --resets-every DURATION" already has 25 and grows to 27, so its first
        // help line starts one column further right.
        head.resize(std::max(head.size() + 2, column), ' ');
        std::string_view help = spec.help;
        bool first = true;
        while (!help.empty()) {
            // For the last line nl is npos: substr(0, npos) then takes all that is left, and help
            // is emptied to end the loop. That case is tested apart because npos + 1 wraps to 0
            // and would print the same line forever.
            const std::size_t nl = help.find('\n');
            text +=
                (first ? head : std::string(column, ' ')) + std::string(help.substr(0, nl)) + "\n";
            first = false;
            help = nl == std::string_view::npos ? std::string_view() : help.substr(nl + 1);
        }
    }
    text +=
        "\nUART 1 accepts $PSRXS,RXRES, $PSRXS,FACRES, $PSRXS,ANT,f,l and\n"
        "$PSRXS,MSG,MMMM,period,code; it answers $GPRXI (what was set), $GPRXE (bad\n"
        "checksum, unknown command, field out of range) and $GPRXL (the settings, at\n"
        "start and after a reset). Ctrl-C stops the simulator.\n\n"
        "After power-up (unless --start-fixed) and after each reset the receiver has\n"
        "no fix (\"No pos\"), acquires satellites one by one, reaches \"GPS pos\" after\n"
        "the drawn time and \"Verif GPS pos\" 10 s later. Each start is shown on\n"
        "standard error, e.g. \"kestrin_sim: cold start at GPS week 2400 tow\n"
        "345600.300, TTFF 52.700 s\" (simulated seconds).\n\n"
        "exit status: 0 done, 1 a port or file could not be opened or written, 2 bad\n"
        "options (or --truth naming a port or the capture)\n";
    return text;
}

std::string version_line() {
    return std::string("kestrin_sim ") + kestrin::kestrin_version;
}

}  // namespace kestrin::sim
