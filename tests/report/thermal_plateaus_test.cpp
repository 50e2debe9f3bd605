// A thermal campaign's plateaus and its current-against-temperature fit,
// found in what the simulated receiver sent from a chamber with a known
// profile and slope.
#include "tools/kestrin_report/thermal_plateaus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoder/frame_reader.h"
#include "decoder/message_set.h"
#include "tests/report/sim_capture.h"
#include "tools/kestrin_sim/thermal.h"

namespace {

using kestrin::LinearFit;
using kestrin::PlateauFinder;
using kestrin::PlateauSettings;

struct Sample {
    double t;  // s since the capture's start
    double c;
    int ma;
};

std::vector<std::vector<std::uint8_t>> frames_of(const std::string& capture) {
    std::vector<std::vector<std::uint8_t>> frames;
    kestrin::ComState cs;
    for (char c : capture) {
        if (kestrin::frame_reader_step(cs, static_cast<std::uint8_t>(c)) ==
            kestrin::FrameStep::frame_ready) {
            frames.push_back(cs.message);
        }
    }
    return frames;
}

std::vector<Sample> samples_of(const kestrin::sim::ThermalConfig& thermal, double seconds) {
    kestrin::sim::SimConfig config;
    config.thermal = thermal;
    config.seed = 11;
    const std::string capture = kestrin_test::simulated_capture(seconds, config);
    std::vector<Sample> out;
    for (const auto& f : frames_of(capture)) {
        if (auto p = kestrin::decode_position(f.data(), f.size())) {
            out.push_back(
                {p->tow - std::fmod(kestrin_test::sim_t0, 604800.0), p->rx_temp, p->rx_i});
        }
    }
    return out;
}

TEST(ThermalPlateaus, EveryPlateauOfTheProfileFoundWithinAMinute) {
    kestrin::sim::ThermalConfig thermal;
    std::string why;
    // Ramps of half an hour (30 K for the first, 90 K later), dwells of two
    // hours, the board 30 s behind.
    thermal.profile = *kestrin::sim::parse_thermal_cycle("cycle:-40:50:2:2h:30m", why);
    thermal.lag_s = 30;
    thermal.board_offset_c = 5;
    const auto samples = samples_of(thermal, 11 * 3600);
    PlateauFinder finder(PlateauSettings{1.0, 1800.0, 60.0});
    for (const Sample& s : samples) {
        finder.add(s.t, s.c);
    }
    finder.finish();
    // The dwells: hot, cold, hot, cold; each from a ramp's end to the next
    // ramp's start, the board 5 C above the chamber.
    struct Expected {
        double start, end, c;
    };
    const std::vector<Expected> dwells = {
        {1800, 9000, 55}, {10800, 18000, -35}, {19800, 27000, 55}, {28800, 36000, -35}};
    const auto& found = finder.plateaus();
    ASSERT_EQ(found.size(), dwells.size());
    for (std::size_t i = 0; i < dwells.size(); ++i) {
        EXPECT_NEAR(found[i].start, dwells[i].start, 60) << i;
        EXPECT_NEAR(found[i].end, dwells[i].end, 60) << i;
        EXPECT_NEAR(found[i].mean_c, dwells[i].c, 0.5) << i;
        EXPECT_FALSE(found[i].saturated);
    }
}

TEST(ThermalPlateaus, ShortHoldsGapsAndSaturation) {
    PlateauFinder finder(PlateauSettings{1.0, 100.0, 10.0});
    double t = 0;
    auto hold = [&](double c, int seconds) {
        for (int i = 0; i < seconds; ++i) {
            finder.add(t, c + ((i % 2) != 0 ? 0.5 : 0.0));  // within the band
            t += 1;
        }
    };
    hold(20, 50);   // too short
    hold(30, 150);  // a plateau
    t += 30;        // silence: the one after it is another plateau
    hold(30, 150);
    hold(63.5, 120);  // saturated
    finder.finish();
    const auto& p = finder.plateaus();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].start, 50);
    EXPECT_EQ(p[0].end, 199);
    EXPECT_EQ(p[0].samples, 150u);
    EXPECT_EQ(p[1].start, 230);
    EXPECT_FALSE(p[1].saturated);
    EXPECT_TRUE(p[2].saturated);
    EXPECT_DOUBLE_EQ(p[0].mean_c, 30.25);
}

// The slope fitted to the frames, saturated values left out, is the
// simulator's within 0.5 % per 100 K.
TEST(ThermalPlateaus, TheFittedCurrentSlopeIsTheSimulators) {
    for (const double slope : {0.08, 0.12}) {
        kestrin::sim::ThermalConfig thermal;
        std::string why;
        // Hot enough to saturate the frame's byte at +63.5 C for a while.
        thermal.profile = *kestrin::sim::parse_thermal_cycle("cycle:-40:70:1:1h:1h", why);
        thermal.current_slope = slope;
        const auto samples = samples_of(thermal, 5 * 3600);
        LinearFit fit;
        int saturated = 0;
        for (const Sample& s : samples) {
            if (kestrin::temperature_saturated(s.c)) {
                ++saturated;
                continue;
            }
            fit.add(s.c, s.ma);
        }
        EXPECT_GT(saturated, 600);
        const kestrin::CurrentSlope got = kestrin::current_slope(fit);
        EXPECT_NEAR(got.percent_per_100k, slope * 100, 0.5);
        EXPECT_NEAR(got.current_at_20c_ma, 137, 1.5);  // 125 mA and the antenna's 12
        EXPECT_GT(got.r_squared, 0.9);
    }
}

TEST(ThermalPlateaus, RunningStatisticsAndFitOnKnownValues) {
    kestrin::RunningStats s;
    for (double v : {2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}) {
        s.add(v);
    }
    EXPECT_DOUBLE_EQ(s.mean, 5.0);
    EXPECT_NEAR(s.sigma(), std::sqrt(32.0 / 7.0), 1e-12);
    EXPECT_EQ(s.min, 2.0);
    EXPECT_EQ(s.max, 9.0);

    LinearFit fit;
    EXPECT_FALSE(fit.valid());
    for (double x : {-40.0, 0.0, 20.0, 60.0}) {
        fit.add(x, 100.0 + 0.5 * x);
    }
    EXPECT_NEAR(fit.slope(), 0.5, 1e-12);
    EXPECT_NEAR(fit.at(20), 110.0, 1e-12);
    EXPECT_NEAR(fit.r_squared(), 1.0, 1e-12);
    const kestrin::CurrentSlope c = kestrin::current_slope(fit);
    EXPECT_NEAR(c.percent_per_100k, 0.5 * 100 / 110 * 100, 1e-9);
    LinearFit one_x;
    one_x.add(20, 1);
    one_x.add(20, 2);
    EXPECT_FALSE(one_x.valid());
}

}  // namespace
