#pragma once
// The receiver's tracking and housekeeping: 15 channels following GPS
// satellites through their passes, the solution quality that follows from
// them, and supply current, voltage and temperature drifting within their
// ranges. A plain state record and one step function; deterministic for a
// seed.
#include <array>
#include <cstdint>

#include "tools/kestrin_sim/fix.h"
#include "tools/kestrin_sim/sim_random.h"

namespace kestrin::sim {

// Range of a drifting value in the units its frame field uses.
struct DriftRange {
    int lo = 0, hi = 0;
};
constexpr DriftRange current_range{110, 140};    // mA, antenna unfed
constexpr int antenna_feed_current = 12;         // mA more while the antenna is fed
constexpr DriftRange voltage_range{161, 169};    // 1/50 V: 3.22 .. 3.38 V
constexpr DriftRange temperature_range{30, 70};  // 0.5 C: 15.0 .. 35.0 C
constexpr int cn0_min = 25;
constexpr int cn0_max = 50;

// One satellite pass as a channel sees it: elevation rises from the horizon
// to max_elevation and sets again while phase runs from 0 to 1.
struct ChannelPass {
    std::uint8_t prn = 0;
    double phase = 0;
    double duration = 0;  // s
    double max_elevation = 0;
    double azimuth0 = 0;
    int cn0 = 0;
};

struct TrackingState {
    explicit TrackingState(std::uint32_t seed) : rng(seed) {}

    SimRandom rng;
    std::array<ChannelPass, wire::channel_count> passes{};
    int pdop_quarters = 0;  // 0 while fewer than four satellites are used
    int gdop_quarters = 0;
    double since_fix = 0;  // s since the last satellite solution
    int current = 0;       // mA
    int voltage = 0;       // 1/50 V
    int temperature = 0;   // 0.5 C
};

// Fresh tracking, as after power-up: passes at random points, supply values
// in the middle of their ranges.
void tracking_start(TrackingState& st);

// Advances by dt seconds (normally one epoch of 1 s).
void tracking_step(TrackingState& st, double dt);

// Copies channels, solution quality and supply values into fix.
void tracking_fill(const TrackingState& st, bool antenna_fed, Fix& fix);

// Age of the last solution, s, to the propagation-time class of the status
// byte: 0 below 60 s, 1 below 150 s, 2 below 600 s, 3 (propag_class_max) older.
constexpr int propag_class_max = 3;
int propag_class(double age_s);

}  // namespace kestrin::sim
