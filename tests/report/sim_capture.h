#pragma once
// Captures of known content made with the simulator's core: what the
// receiver sends on UART 2 over a span of time, byte for byte, and the
// decoder's log of them.
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/kestrin_decode/stream_decoder.h"
#include "tools/kestrin_sim/orbit.h"
#include "tools/kestrin_sim/simulator.h"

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

// A fix of week 300 (wn on the wire) at tow, the same apart from its time:
// a fixed ECEF position, DOPs, supply values and one tracked channel.
inline kestrin::sim::Fix fix_at(double tow) {
    kestrin::sim::Fix f;
    f.wn = 300;
    f.tow = tow;
    f.x = 3980000.5;
    f.y = -1000000.25;
    f.z = 4966000.0;
    f.pdop = 1.5;
    f.gdop = 2.5;
    f.sats = 7;
    f.rx_i = 120;
    f.rx_u = 3.3;
    f.rx_temp = 21.5;
    f.channels[0] = {12, 44, true, false, 0, 0};
    return f;
}

// The measurement log the decoder writes for a capture: one record a line.
inline std::string records_of(const std::string& capture) {
    std::string log;
    kestrin::StreamDecoder decoder(kestrin::OutputMode::records,
                                   [&log](const std::string& line) { log += line + "\n"; });
    decoder.feed(reinterpret_cast<const std::uint8_t*>(capture.data()), capture.size());
    return log;
}

// The simulated orbit as a truth file (the shape of a constellation
// simulator's motion log), from..to seconds after the start of a capture
// made with simulated_capture(), each epoch's position moved down by drop_m (so every fix is
// exactly drop_m above it: a purely radial error) and its velocity by dvx.
inline std::string simulated_truth_csv(double from, double to, double drop_m, double dvx,
                                       bool velocity = true) {
    const kestrin::sim::OrbitParams orbit;
    std::string csv = velocity ? "tow,week,x,y,z,vx,vy,vz,note\n" : "week,tow,x,y,z\n";
    char line[256];
    for (double s = from; s <= to; s += 1) {
        const auto st = kestrin::sim::orbit_state(orbit, s);
        const double r = std::sqrt(st.x * st.x + st.y * st.y + st.z * st.z);
        const double k = (r - drop_m) / r;
        const double tow = sim_t0 - 2348 * 604800.0 + s;
        if (velocity) {
            std::snprintf(line, sizeof line, "%.3f,2348,%.4f,%.4f,%.4f,%.5f,%.5f,%.5f,sim\n", tow,
                          st.x * k, st.y * k, st.z * k, st.vx + dvx, st.vy, st.vz);
        } else {
            std::snprintf(line, sizeof line, "2348,%.3f,%.4f,%.4f,%.4f\n", tow, st.x * k, st.y * k,
                          st.z * k);
        }
        csv += line;
    }
    return csv;
}

}  // namespace kestrin_test
