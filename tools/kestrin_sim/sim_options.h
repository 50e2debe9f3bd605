#pragma once
// The command line of kestrin_sim: options to values, with the checks that
// give a usage error (exit status 2), and the help text.
#include <string>
#include <vector>

#include "simulator.h"

namespace kestrin::sim {

struct SimOptions {
    std::string binary_port;  // UART 2
    std::string nmea_port;    // UART 1
    bool pty = false;         // make a pseudo-terminal pair for each UART
    double duration = 0;      // s; 0 runs until stopped
    std::string replay_file;  // UART 2 replays this capture
    std::string truth_file;   // the true trajectory, written as the run goes
    bool loop = false;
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
