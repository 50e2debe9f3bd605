#pragma once
// Captures of known content made with the simulator's core: what the
// receiver sends on UART 2 over a span of time, byte for byte, and the
// decoder's log of them.
#include <string>

#include "simulator.h"
#include "stream_decoder.h"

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

}  // namespace kestrin_test
