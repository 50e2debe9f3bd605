/*
 * Moves satellite passes across the sky and derives signal strength, solution quality and solution
 * age from their elevations, while the supply values take a bounded random walk. tracking_start
 * has to come before the first tracking_step, which divides by a pass's duration, 0 until then.
 * Both update the channels and then the solution; tracking_fill only copies the result out. The
 * random draws all come from st.rng in a fixed order, so adding or moving one changes what follows
 * for the same seed.
 */
#include "tools/kestrin_sim/tracking.h"

#include <algorithm>
#include <cmath>

namespace kestrin::sim {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int gps_prn_count = 32;
constexpr double pass_min_s = 1500;    // a LEO receiver sees a GPS satellite for
constexpr double pass_max_s = 3000;    // roughly 25 to 50 minutes
constexpr double pvt_mask_deg = 10;    // used in the solution above this
constexpr double verif_mask_deg = 25;  // measurement verified above this
constexpr int min_solution_sats = 4;
constexpr int min_verified_sats = 4;

// Age of the last solution to the propagation-time class: < 60 s, < 150 s,
// < 600 s, older.
constexpr double propag_limits[] = {60, 150, 600};

double elevation(const ChannelPass& p) {
    return p.max_elevation * std::sin(pi * p.phase);
}

bool prn_in_use(const TrackingState& st, std::uint8_t prn) {
    return std::any_of(st.passes.begin(), st.passes.end(),
                       [prn](const ChannelPass& p) { return p.prn == prn; });
}

void new_pass(TrackingState& st, ChannelPass& p, double phase) {
    // Frees the channel's own number first, so the satellite that has just set may be drawn again.
    // The loop finds a free number because there are fewer channels than the 32 to choose from.
    p.prn = 0;
    std::uint8_t prn = 0;
    do {
        prn = static_cast<std::uint8_t>(1 + st.rng.below(gps_prn_count));
    } while (prn_in_use(st, prn));
    p.prn = prn;
    p.phase = phase;
    p.duration = st.rng.uniform(pass_min_s, pass_max_s);
    p.max_elevation = st.rng.uniform(20, 90);
    p.azimuth0 = st.rng.uniform(0, 360);
}

int drift(SimRandom& rng, int value, DriftRange r) {
    const int step = rng.below(3) - 1;  // -1, 0 or +1
    // At an end of the range a step outward is lost and the value stays where it is.
    return std::clamp(value + step, r.lo, r.hi);
}

int quarters(double v) {
    return static_cast<int>(std::lround(v * 4.0));
}

void update_channels(TrackingState& st) {
    for (ChannelPass& p : st.passes) {
        const double el = std::max(0.0, elevation(p));
        const double jitter = st.rng.uniform(-1.0, 1.0);
        // At 30 degrees the sine is 0.5, giving 37.5 and, with the jitter, 37 to 39 after
        // rounding. The jitter can pass either end of the range, hence the clamp.
        const int cn0 = static_cast<int>(
            std::lround(cn0_min + (cn0_max - cn0_min) * std::sin(el * pi / 180.0) + jitter));
        p.cn0 = std::clamp(cn0, cn0_min, cn0_max);
    }
}

void update_solution(TrackingState& st, double dt) {
    int used = 0;
    for (const ChannelPass& p : st.passes) {
        used += elevation(p) >= pvt_mask_deg ? 1 : 0;
    }
    // Zero quarters stand for "no solution", which tracking_fill tests for; meanwhile the age of
    // the last one grows.
    if (used < min_solution_sats) {
        st.pdop_quarters = 0;
        st.gdop_quarters = 0;
        st.since_fix += dt;
        return;
    }
    // More satellites, better geometry; a little jitter from epoch to epoch.
    const double pdop = 1.0 + 8.0 / used + st.rng.uniform(0.0, 0.5);
    st.pdop_quarters = std::clamp(quarters(pdop), 4, 255);
    st.gdop_quarters = std::clamp(st.pdop_quarters + 1 + st.rng.below(3), 4, 255);
    st.since_fix = 0;
}

}  // namespace

int propag_class(double age_s) {
    int cls = 0;
    for (double limit : propag_limits) {
        // Each limit reached adds one, so an age of exactly 60 s is already class 1 and 200 s is
        // class 2.
        cls += age_s >= limit ? 1 : 0;
    }
    return cls;
}

void tracking_start(TrackingState& st) {
    // All passes are cleared before any is drawn; on a restart the old numbers would otherwise
    // still count as in use.
    for (ChannelPass& p : st.passes) {
        p = ChannelPass{};
    }
    for (ChannelPass& p : st.passes) {
        new_pass(st, p, st.rng.uniform());
    }
    st.current = (current_range.lo + current_range.hi) / 2;
    st.voltage = (voltage_range.lo + voltage_range.hi) / 2;
    st.temperature = (temperature_range.lo + temperature_range.hi) / 2;
    st.since_fix = 0;
    update_channels(st);
    // With a step of 0 the age stays 0 even when too few satellites are up at the start.
    update_solution(st, 0);
}

void tracking_step(TrackingState& st, double dt) {
    for (ChannelPass& p : st.passes) {
        p.phase += dt / p.duration;
        if (p.phase >= 1.0) {
            new_pass(st, p, 0.0);
        }
    }
    update_channels(st);
    update_solution(st, dt);
    st.current = drift(st.rng, st.current, current_range);
    st.voltage = drift(st.rng, st.voltage, voltage_range);
    st.temperature = drift(st.rng, st.temperature, temperature_range);
}

void tracking_fill(const TrackingState& st, bool antenna_fed, Fix& fix) {
    int used = 0;
    int verified = 0;
    for (std::size_t k = 0; k < st.passes.size(); ++k) {
        const ChannelPass& p = st.passes[k];
        TrackedChannel& c = fix.channels[k];
        const double el = elevation(p);
        c.prn = p.prn;
        c.cn0 = p.cn0;
        // Without a solution no channel counts as used, however high its satellite: three above
        // the mask give fix.sats = 0.
        c.pvt = st.pdop_quarters > 0 && el >= pvt_mask_deg;
        c.verif = c.pvt && el >= verif_mask_deg;
        c.elevation = std::max(0.0, el);
        // A pass sweeps half a circle; starting at 300 degrees, its middle is at 390, which wraps
        // to 30.
        c.azimuth = std::fmod(p.azimuth0 + 180.0 * p.phase, 360.0);
        used += c.pvt ? 1 : 0;
        verified += c.verif ? 1 : 0;
    }
    fix.sats = used;
    fix.pdop = st.pdop_quarters / 4.0;
    fix.gdop = st.gdop_quarters / 4.0;
    fix.verified = used > 0 && verified >= min_verified_sats;
    fix.propag_time = propag_class(st.since_fix);
    fix.ant_current = antenna_fed;
    fix.rx_i = st.current + (antenna_fed ? antenna_feed_current : 0);
    fix.rx_u = st.voltage / 50.0;
    fix.rx_temp = st.temperature / 2.0;
}

}  // namespace kestrin::sim
