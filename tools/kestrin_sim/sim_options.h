#pragma once
// The command line of kestrin_sim: options to values, with the checks that
// give a usage error (exit status 2), and the help text.
#include <string>
#include <vector>

#include "tools/kestrin_sim/simulator.h"

namespace kestrin::sim {

struct SimOptions {
    std::string binary_port;  // UART 2
    std::string nmea_port;    // UART 1
    bool pty = false;         // make a pseudo-terminal pair for each UART
    double duration = 0;      // s; 0 runs until stopped
    std::string replay_file;  // UART 2 replays this capture
    std::string truth_file;   // the true trajectory, written as the run goes
    bool loop = false;
    // A chamber profile: "cycle:..." (read here) or a CSV file's name, read
    // by the program into config.thermal.profile.
    std::string thermal;
    std::string unit;  // a name that makes this unit differ from others
    // Capture mode: UART 2 over a simulated span, written as fast as the
    // machine goes, no ports.
    std::string capture_file;
    double span = 0;                   // s, simulated
    double resets_every = 0;           // s between "Receiver Reset" commands; 0: none
    std::vector<double> power_cycles;  // s since power-up, rising
    bool help = false;
    bool version = false;
    SimConfig config;
};

struct OptionsResult {
    bool ok = false;
    SimOptions options;
    std::string error;  // one line, when !ok
};

// args: the arguments after the program name.
OptionsResult parse_options(const std::vector<std::string>& args);

std::string usage_line();
std::string help_text();
// "kestrin_sim" and the version, one line without its line end.
std::string version_line();

}  // namespace kestrin::sim
