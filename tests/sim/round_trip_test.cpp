// The simulator's frames, cut by the project's frame reader and decoded by
// its message set, carry the motion the simulator computed, to within each
// field's resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "decoder/message_set.h"
#include "tests/sim/wire_frames.h"
#include "tools/kestrin_sim/simulator.h"

using kestrin::sim::Fix;
using kestrin::sim::SimConfig;
using kestrin::sim::SimOutput;
using kestrin::sim::Simulator;

namespace {

// GPS week 2345 (297 modulo 1024), Wednesday noon.
constexpr double start_gps = 2345 * 604800.0 + 3 * 86400.0 + 43200.0;

// Half a unit: what rounding to the field's unit may cost.
constexpr double half(double unit) {
    return unit / 2 + 1e-12;
}

void expect_time(const kestrin::PositionFrame& p, const Fix& f) {
    EXPECT_EQ(p.wn, f.wn);
    EXPECT_NEAR(p.tow, f.tow, half(std::ldexp(1.0, -26)));
}

void expect_ecef(const kestrin::PositionFrame& p, const Fix& f) {
    EXPECT_NEAR(p.x, f.x, half(1 / 256.0));
    EXPECT_NEAR(p.y, f.y, half(1 / 256.0));
    EXPECT_NEAR(p.z, f.z, half(1 / 256.0));
    EXPECT_EQ(p.pdop, f.pdop);
    EXPECT_EQ(p.sats, f.sats);
    EXPECT_EQ(p.ant_current, f.ant_current ? 1 : 0);
    EXPECT_EQ(p.propag_time, f.propag_time);
    EXPECT_EQ((p.status & 0x10) != 0, f.verified);
}

void expect_velocity(const kestrin::PositionFrame& p, const Fix& f) {
    EXPECT_NEAR(p.vx, f.vx, half(1 / 512.0));
    EXPECT_NEAR(p.vy, f.vy, half(1 / 512.0));
    EXPECT_NEAR(p.vz, f.vz, half(1 / 512.0));
    EXPECT_EQ(p.gdop, f.gdop);
    EXPECT_EQ(p.rx_i, f.rx_i);
}

// Runs the simulator with UART 2 message `code` for a few seconds and
// returns the last position frame with the fix of its epoch.
constexpr int run_seconds = 1234;

struct LastFrame {
    kestrin::PositionFrame decoded;
    Fix fix;
};

LastFrame run_with_message(int code, const kestrin::sim::OrbitParams& orbit = {}) {
    SimConfig cfg;
    cfg.start.message = static_cast<std::uint8_t>(code);
    cfg.orbit = orbit;
    Simulator sim(cfg);
    SimOutput out;
    sim.start(start_gps, out);
    const double last_epoch = start_gps + run_seconds;
    for (int t = 1; t <= run_seconds; ++t) {
        sim.advance(start_gps + t, out);
    }
    const auto frames = kestrin_test::cut(out.binary).frames;
    LastFrame r;
    EXPECT_EQ(frames.size(), 1u + run_seconds + 1u) << "settings report and one frame an epoch";
    if (frames.empty()) {
        return r;
    }
    const auto& m = frames.back();
    const auto p = kestrin::decode_position(m.data(), m.size());
    EXPECT_TRUE(p) << "message " << code;
    if (p) {
        r.decoded = *p;
    }
    r.fix = sim.fix_at(last_epoch);
    return r;
}

TEST(RoundTrip, LlhPosCarriesGeodeticPosition) {
    const LastFrame r = run_with_message(1);
    ASSERT_EQ(r.decoded.kind, kestrin::FrameKind::llh_pos);
    expect_time(r.decoded, r.fix);
    EXPECT_NEAR(r.decoded.lat, r.fix.lat, half(std::ldexp(1.0, -23)));
    EXPECT_NEAR(r.decoded.lon, r.fix.lon, half(std::ldexp(1.0, -23)));
    EXPECT_NEAR(r.decoded.h, r.fix.h, half(0.25));
    EXPECT_EQ(r.decoded.pdop, r.fix.pdop);
    EXPECT_EQ(r.decoded.sats, r.fix.sats);
    EXPECT_EQ(r.decoded.ant_current, 1);  // antenna fed by default
    EXPECT_EQ(r.decoded.pos_stat, r.fix.verified ? 3 : 2);
}

TEST(RoundTrip, EcefKindsCarryPositionVelocityAndStatus) {
    for (int code = 2; code <= 4; ++code) {
        const LastFrame r = run_with_message(code);
        SCOPED_TRACE(code);
        expect_time(r.decoded, r.fix);
        expect_ecef(r.decoded, r.fix);
        if (code >= 3) {
            expect_velocity(r.decoded, r.fix);
        }
        if (code == 4) {
            for (int k = 0; k < kestrin::channel_count; ++k) {
                const auto& got = r.decoded.channels[static_cast<std::size_t>(k)];
                const auto& want = r.fix.channels[static_cast<std::size_t>(k)];
                EXPECT_EQ(got.prn, want.prn) << "channel " << k;
                EXPECT_EQ(got.cn0, want.cn0) << "channel " << k;
                EXPECT_EQ(got.pvt, want.pvt) << "channel " << k;
                EXPECT_EQ(got.verif, want.verif) << "channel " << k;
            }
            EXPECT_EQ(r.decoded.rx_u, r.fix.rx_u);
            EXPECT_EQ(r.decoded.rx_temp, r.fix.rx_temp);
        }
    }
}

// A high orbit over the poles: the widest values the fields must hold.
TEST(RoundTrip, HighPolarOrbitFitsTheFields) {
    kestrin::sim::OrbitParams high;
    high.altitude_m = 2000e3;
    high.inclination_deg = 90;
    // Over the pole at the last epoch.
    high.arg_lat0_deg = 90.0 - 360.0 * run_seconds / kestrin::sim::orbit_period(high);
    const LastFrame r = run_with_message(4, high);
    expect_ecef(r.decoded, r.fix);
    expect_velocity(r.decoded, r.fix);
    const LastFrame l = run_with_message(1, high);
    EXPECT_NEAR(l.decoded.h, l.fix.h, half(0.25));
    EXPECT_NEAR(l.decoded.lat, l.fix.lat, half(std::ldexp(1.0, -23)));
    EXPECT_GT(l.fix.lat, 89.0);
}

}  // namespace
