#pragma once
// Capture mode: the simulated receiver over a span of simulated time, what
// UART 2 carries written to a file as fast as the machine goes, with the
// resets and power cycles the options ask for. A campaign of weeks becomes
// a capture in seconds, byte for byte what a live run at that time would
// have sent (UART 1 is not written: its sentences go nowhere here).
#include <functional>
#include <string>

#include "tools/kestrin_sim/sim_options.h"

namespace kestrin::sim {

// Runs the span from start_gps (GPS seconds) and writes options.capture_file
// (and options.truth_file, if given), each put in place only when whole.
// say: one line for the user (starts, the span, a failure). Returns the exit
// status: 0 done, 1 a file could not be written.
int run_capture(const SimOptions& options, double start_gps,
                const std::function<void(const std::string&)>& say);

// "cold start at GPS week 2400 tow 345600.300, TTFF 52.700 s": the line of a
// start, as a live run prints it too.
std::string start_line(const StartEvent& e);

}  // namespace kestrin::sim
