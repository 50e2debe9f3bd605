#pragma once
// Captures of known content made with the simulator's core: what the
// receiver sends on UART 2 over a span of time, byte for byte.
#include <string>

#include "simulator.h"

namespace kestrin_test {

// A whole GPS second in week 2348 (2025-01), wn 300 on the wire.
constexpr double sim_t0 = 2348 * 604800.0 + 86400.0;

inline std::string simulated_capture(double seconds, const kestrin::sim::SimConfig& config = {},
                                     double t0 = sim_t0) {
    kestrin::sim::Simulator sim(config);
    kestrin::sim::SimOutput out;
    sim.start(t0, out);
    for (double t = 0; t <= seconds; t += 1) {
        sim.advance(t0 + t, out);
    }
    return out.binary;
}

}  // namespace kestrin_test
