// The receiver in a thermal chamber: profiles, the board's lag, and what the
// frames on the wire show of temperature, current, C/N0 and lock, decoded
// by the decoder's own message set.
#include "tools/kestrin_sim/thermal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "decoder/message_set.h"
#include "tests/sim/wire_frames.h"
#include "tools/kestrin_sim/simulator.h"

using namespace kestrin::sim;

namespace {

constexpr double t0 = 1.5e9;  // GPS seconds, a start in 2027

std::vector<kestrin::PositionFrame> positions(const std::string& bytes) {
    std::vector<kestrin::PositionFrame> out;
    for (const auto& f : kestrin_test::cut(bytes).frames) {
        if (auto p = kestrin::decode_position(f.data(), f.size())) {
            out.push_back(*p);
        }
    }
    return out;
}

// The simulator in a chamber for `seconds`, every frame it sent decoded.
std::vector<kestrin::PositionFrame> run(const ThermalConfig& thermal, double seconds,
                                        std::uint32_t seed = 7) {
    SimConfig c;
    c.thermal = thermal;
    c.seed = seed;
    Simulator sim(c);
    SimOutput out;
    sim.start(t0, out);
    for (double t = t0 + 1; t <= t0 + seconds; t += 1) {
        sim.advance(t, out);
    }
    return positions(out.binary);
}

TEST(Thermal, ProfilesFromTheirTexts) {
    std::string why;
    const auto cycle = parse_thermal_cycle("cycle:-40:50:2:30m:10m", why);
    ASSERT_TRUE(cycle) << why;
    // 20 C, then per cycle: ramp to 50, dwell, ramp to -40, dwell; back to 20.
    const std::vector<std::pair<double, double>> expected = {
        {0, 20},    {600, 50},  {2400, 50},  {3000, -40}, {4800, -40},
        {5400, 50}, {7200, 50}, {7800, -40}, {9600, -40}, {10200, 20}};
    ASSERT_EQ(cycle->points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(cycle->points[i].t, expected[i].first) << i;
        EXPECT_EQ(cycle->points[i].c, expected[i].second) << i;
    }
    EXPECT_DOUBLE_EQ(chamber_setpoint(*cycle, 300), 35.0);  // halfway up the first ramp
    EXPECT_DOUBLE_EQ(chamber_setpoint(*cycle, 1e9), 20.0);  // held after the last point
    EXPECT_EQ(parse_thermal_cycle("cycle:-40:50:4", why)->points.size(), 18u);

    for (const char* bad : {"cycle:50:-40:1", "cycle:-40:50", "cycle:-40:50:0", "cycle:-40:50:1.5",
                            "cycle:-40:50:1:0", "cycle:-40:50:1:1h:x", "cycle:a:50:1",
                            "cycle:-4e1:50:1", "cycle:-40:+50:1", "cycle:-40:50:1e0"}) {
        EXPECT_FALSE(parse_thermal_cycle(bad, why)) << bad;
    }

    const auto csv = parse_thermal_csv("time,setpoint\r\n0,25\n3600, -30\n\n7200,60\n", why);
    ASSERT_TRUE(csv) << why;
    ASSERT_EQ(csv->points.size(), 3u);
    EXPECT_DOUBLE_EQ(chamber_setpoint(*csv, 1800), -2.5);
    for (const char* bad : {"", "0,25\n0,30\n", "0,25\n10\n", "0,25\n10,x\n", "0,400\n"}) {
        EXPECT_FALSE(parse_thermal_csv(bad, why)) << bad;
    }
}

TEST(Thermal, TheBoardFollowsTheChamberWithItsLagAndOffset) {
    ThermalConfig c;
    c.profile.points = {{0, 20}, {1, 60}};  // a step to 60 C at once
    c.lag_s = 600;
    c.board_offset_c = 5;
    ThermalState st(1);
    thermal_start(c, st);
    EXPECT_DOUBLE_EQ(st.board_c, 25.0);
    for (int i = 0; i < 600; ++i) {
        thermal_step(c, st, 1.0);
    }
    // One time constant: 63 % of the way from 25 to 65.
    EXPECT_NEAR(st.board_c, 65 - 40 * std::exp(-1.0), 0.1);
    for (int i = 0; i < 6000; ++i) {
        thermal_step(c, st, 1.0);
    }
    EXPECT_NEAR(st.board_c, 65.0, 1e-3);
}

// The current's slope with temperature, fitted from the frames as a report
// would fit it, is the slope asked for.
TEST(Thermal, CurrentRisesWithTheSlopeAskedFor) {
    ThermalConfig c;
    c.profile = *[] {
        std::string why;
        return parse_thermal_cycle("cycle:-30:50:1:1h:30m", why);
    }();
    for (const double slope_asked : {0.08, 0.03, -0.05}) {
        c.current_slope = slope_asked;
        const auto frames = run(c, 4 * 3600 + 1800);
        ASSERT_GT(frames.size(), 14000u);
        double n = 0, st = 0, si = 0, stt = 0, sti = 0;
        for (const auto& f : frames) {
            n += 1;
            st += f.rx_temp;
            si += f.rx_i;
            stt += f.rx_temp * f.rx_temp;
            sti += f.rx_temp * f.rx_i;
        }
        const double slope = (n * sti - st * si) / (n * stt - st * st);  // mA per K
        const double i20 = (si - slope * st) / n + slope * 20.0;
        EXPECT_NEAR(slope / i20 * 100 * 100, slope_asked * 100, 0.25) << "% per 100 K";
    }
}

// The same sky with and without the fall: hot channels lose what the rate
// gives, cold ones nothing.
TEST(Thermal, Cn0FallsWhenHot) {
    ThermalConfig c;
    c.profile.points = {{0, -30}, {3600, -30}, {5400, 50}};
    c.cn0_per_k = 0.05;
    ThermalConfig flat = c;
    flat.cn0_per_k = 0;
    const auto frames = run(c, 9000);
    const auto reference = run(flat, 9000);
    ASSERT_EQ(frames.size(), reference.size());
    int hot = 0, cold = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double t = frames[i].rx_temp;
        const int expected = t <= 20 ? 0 : static_cast<int>(std::lround(0.05 * (t - 20)));
        if (t < 20 && t > -20) {
            continue;  // the ramp
        }
        for (std::size_t k = 0; k < frames[i].channels.size(); ++k) {
            if (frames[i].channels[k].prn == 0) {
                continue;
            }
            const int drop = reference[i].channels[k].cn0 - frames[i].channels[k].cn0;
            // The frame's half-degree steps can put the board on either side
            // of a rounding edge.
            EXPECT_LE(std::abs(drop - expected), 1) << i << " " << k << " at " << t;
            hot += t > 50;
            cold += t < -20 && drop == 0;
        }
    }
    EXPECT_GT(hot, 10000);
    EXPECT_GT(cold, 10000);
}

TEST(Thermal, TheFrameSaturatesWhereTheReceiversByteDoes) {
    ThermalConfig c;
    c.profile.points = {{0, 90}};
    c.board_offset_c = 0;
    ThermalConfig cold = c;
    cold.profile.points = {{0, -90}};
    const auto hot_frames = run(c, 5);
    const auto cold_frames = run(cold, 5);
    ASSERT_FALSE(hot_frames.empty());
    ASSERT_FALSE(cold_frames.empty());
    EXPECT_EQ(hot_frames.back().rx_temp, 63.5);
    EXPECT_EQ(cold_frames.back().rx_temp, -64.0);
}

// A unit that loses lock above 45 C: no position while it is that hot, a
// fix again after it has cooled and re-acquired.
TEST(Thermal, LockIsLostAboveTheTemperatureAskedFor) {
    ThermalConfig c;
    c.profile.points = {{0, 20}, {1800, 20}, {2400, 60}, {4200, 60}, {4800, 20}};
    c.board_offset_c = 0;
    c.lag_s = 60;
    c.lose_lock_above_c = 45.0;
    const auto frames = run(c, 7200);
    int hot_with_fix = 0, hot = 0;
    bool fix_after = false;
    for (const auto& f : frames) {
        if (f.rx_temp > 46) {
            ++hot;
            hot_with_fix += f.pos_stat != 0 || f.sats != 0;
        }
        if (f.tow > frames.front().tow + 6600 && f.pos_stat >= 2) {
            fix_after = true;
        }
    }
    EXPECT_GT(hot, 1500);
    EXPECT_EQ(hot_with_fix, 0);
    EXPECT_TRUE(fix_after);
}

}  // namespace
