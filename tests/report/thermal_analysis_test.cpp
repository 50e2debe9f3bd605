// What the report makes of a thermal campaign's frames: the figures of each
// plateau, saturated temperatures kept out of the fit, resets placed in
// their plateaus, and the thermal limits with their units and bounds.
#include "tools/kestrin_report/thermal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tools/kestrin_report/run_verdict.h"
#include "tools/kestrin_report/thermal_verdict.h"

namespace {

using namespace kestrin::report;
using kestrin::FrameKind;
using kestrin::PositionFrame;

constexpr double t0 = 1.4e9;

// A status frame at temperature c: the current rises 8 % per 100 K about
// 130 mA at 20 C (as the frame carries it, in whole mA), locked or not.
PositionFrame status_frame(double c, bool locked = true, double current = NAN) {
    PositionFrame p;
    p.kind = FrameKind::ecef_pos_velocity_status;
    p.rx_temp = c;
    p.rx_i = static_cast<int>(
        std::lround(std::isnan(current) ? 130.0 * (1 + 0.08 * (c - 20) / 100) : current));
    p.rx_u = 3.3;
    p.pos_stat = locked ? 2 : 0;
    p.sats = locked ? 8 : 0;
    for (int k = 0; locked && k < 6; ++k) {
        p.channels[static_cast<std::size_t>(k)] = {
            static_cast<std::uint8_t>(k + 1), static_cast<std::uint8_t>(40 + k % 2), true, false};
    }
    return p;
}

// A profile of linear pieces (seconds from t0, C), one frame a second.
struct Piece {
    double to_s, to_c;
};
void play(ThermalAnalysis& a, double from_c, const std::vector<Piece>& pieces,
          const std::function<bool(double t, double c)>& locked = nullptr) {
    double s = 0, c = from_c;
    for (const Piece& p : pieces) {
        const double rate = (p.to_c - c) / (p.to_s - s);
        for (; s < p.to_s; s += 1) {
            // The frame's half-degree step.
            const double frame_c = std::round(2 * (c + rate * 0)) / 2;
            a.fix(t0 + s, status_frame(frame_c, locked ? locked(s, frame_c) : true), NAN);
            c += rate;
        }
    }
}

TEST(ThermalAnalysis, PlateausCarryTheirFramesFiguresAndSaturationStaysOutOfTheFit) {
    ThermalAnalysis a({2.0, 1800, 60}, false);
    // 1 h at 20 C, 1 h ramp to 60 C, 1 h there, 1 h ramp to 70 C (the
    // frame shows 63.5), 1 h there, lock lost above 55 C.
    play(a, 20, {{3600, 20}, {7200, 60}, {10800, 60}, {14400, 70}, {18000, 70}},
         [](double, double c) { return c <= 55; });
    const ThermalResult r = a.finish({});
    ASSERT_EQ(r.plateaus.size(), 3u);
    const PlateauFigures& cool = r.plateaus[0];
    EXPECT_NEAR(cool.plateau.start, t0, 1);
    EXPECT_NEAR(cool.plateau.mean_c, 20, 0.01);
    EXPECT_DOUBLE_EQ(cool.availability(), 1.0);
    EXPECT_NEAR(cool.current_ma.mean, 130, 0.01);
    EXPECT_NEAR(cool.cn0.mean, 40.5, 0.01);
    EXPECT_EQ(cool.tracked.min, 6);
    const PlateauFigures& hot = r.plateaus[1];
    EXPECT_NEAR(hot.plateau.mean_c, 60, 0.01);
    EXPECT_EQ(hot.fixes, 0u);
    EXPECT_EQ(hot.cn0.n, 0u);
    EXPECT_FALSE(hot.plateau.saturated);
    // 6 mA more: 8 % of 130 mA over 40 K, rounded to the frame's mA.
    EXPECT_NEAR(hot.current_ma.mean, 134, 0.01);
    EXPECT_TRUE(r.plateaus[2].plateau.saturated);
    EXPECT_GT(r.saturated, 3600u);
    // The saturated hour shows 63.5 C with the current of 70 C: in the fit
    // it would pull the slope up; out of it, the slope is the model's (to
    // the frame's whole milliamperes).
    ASSERT_TRUE(r.current_fit.valid());
    EXPECT_NEAR(r.slope.percent_per_100k, 8.0, 0.5);
    EXPECT_EQ(r.current_fit.n, r.status_frames - r.saturated);
    // Ramps: into the hot plateau and into the saturated one.
    ASSERT_EQ(r.ramps.size(), 2u);
    EXPECT_NEAR(r.ramps[0].rate_k_per_h(), 40, 2);
    // The plots against temperature hold no saturated bin.
    EXPECT_EQ(r.bins[temperature_bin_count - 1].current_ma.n, 0u);
    EXPECT_GT(r.bins[static_cast<std::size_t>((20 + 64) * 2)].current_ma.n, 3000u);
}

TEST(ThermalAnalysis, ResetsGoToThePlateauTheyHappenedIn) {
    ThermalAnalysis a({2.0, 1800, 60}, false);
    play(a, -20, {{3600, -20}, {5400, 40}, {9000, 40}});
    TtffSummary ttff;
    TtffEvent start;  // the run's own start is no reset
    start.cause = ResetSeen::run_start;
    start.at = t0;
    TtffEvent cold = start, ramp = start, hot = start;
    cold.cause = ramp.cause = hot.cause = ResetSeen::lost_position;
    cold.at = t0 + 600;
    cold.ttff = cold.ttff_upper = 41;
    ramp.at = t0 + 4000;
    hot.at = t0 + 8000;  // never fixed
    ttff.events = {start, cold, ramp, hot};
    const ThermalResult r = a.finish(ttff);
    ASSERT_EQ(r.plateaus.size(), 2u);
    ASSERT_EQ(r.plateaus[0].starts.size(), 1u);
    EXPECT_EQ(r.plateaus[0].starts[0].ttff, 41);
    ASSERT_EQ(r.plateaus[1].starts.size(), 1u);
    EXPECT_FALSE(r.plateaus[1].starts[0].ttff);
}

// With a truth, each plateau carries the position errors of its own fixes:
// two hours at 20 C with errors 1 to 100 m in turn, the ramp after it with
// errors of 1 km that must not count.
TEST(ThermalAnalysis, APlateausErrorsAreItsFixesOnly) {
    ThermalAnalysis a({2.0, 1800, 60}, true);
    double s = 0;
    for (int k = 0; k < 7200; ++k, ++s) {
        a.fix(t0 + s, status_frame(20), 1.0 + k % 100);
    }
    for (double c = 20; c < 40; c += 0.05, ++s) {
        a.fix(t0 + s, status_frame(std::round(2 * c) / 2), 1000.0);
    }
    const ThermalResult r = a.finish({});
    ASSERT_EQ(r.plateaus.size(), 1u);
    const PlateauFigures& p = r.plateaus[0];
    // The ramp's first samples up to 20.5 C are within the plateau's
    // quarter band: its end is where the ramp leaves 20.5 C.
    EXPECT_EQ(p.frames, p.plateau.samples);
    const std::size_t ramp = p.frames - 7200;
    EXPECT_LE(ramp, 20u);
    EXPECT_EQ(p.judged, p.frames);
    EXPECT_EQ(p.err_max, ramp > 0 ? 1000.0 : 100.0);
    const double sum = 72 * 5050.0 + 1000.0 * static_cast<double>(ramp);
    EXPECT_NEAR(p.err_mean, sum / static_cast<double>(p.frames), 1e-9);
    EXPECT_NEAR(p.err_rms,
                std::sqrt((72 * 338350.0 + 1e6 * static_cast<double>(ramp)) /
                          static_cast<double>(p.frames)),
                1e-9);
    // The 95th percentile, nearest rank: the k-th smallest, each of 1 to
    // 100 m coming 72 times and the ramp's 1 km last.
    const std::size_t k = (p.frames * 95 + 99) / 100;
    ASSERT_LE(k, 7200u);
    EXPECT_EQ(p.err_p95, std::ceil(static_cast<double>(k) / 72));
}

TEST(ThermalAnalysis, ThermalLimitsMeasureThePlateausAndReadTheirUnits) {
    ThermalAnalysis a({2.0, 1800, 60}, false);
    // Cold at -20 C with C/N0 40.5, hot at 50 C with a current spike of
    // 190 mA and a lock that comes and goes (half the frames).
    double s = 0;
    for (; s < 3600; ++s) {
        a.fix(t0 + s, status_frame(-20), NAN);
    }
    for (double c = -20; c < 50; c += 0.05, ++s) {
        a.fix(t0 + s, status_frame(std::round(2 * c) / 2), NAN);
    }
    for (int k = 0; k < 3600; ++k, ++s) {
        a.fix(t0 + s, status_frame(50, k % 2 == 0, k == 100 ? 190 : NAN), NAN);
    }
    const ThermalResult r = a.finish({});
    ASSERT_EQ(r.plateaus.size(), 2u);
    std::vector<Figure> f(limit_name_count);
    thermal_figures(r, f);
    EXPECT_EQ(f[limit_index("current-max")].value, 190);
    // Half the hot plateau's frames, and the locked last seconds of the ramp.
    EXPECT_NEAR(*f[limit_index("availability-min")].value, 50, 0.5);
    // The hot plateau's tracked frames have the same C/N0: no drop.
    EXPECT_NEAR(*f[limit_index("cn0-drop")].value, 0, 1e-9);
    EXPECT_NEAR(*f[limit_index("current-slope")].value, 8, 0.5);

    std::string error;
    struct Case {
        const char* text;
        bool passes;  // against the figures above
    };
    for (const Case c : {Case{"availability-min=51%", false}, Case{"availability-min=49.5", true},
                         Case{"current-max=190mA", true}, Case{"current-max=189", false},
                         Case{"current-slope=10%/100K", true}, Case{"current-slope=7", false},
                         Case{"cn0-drop=0dB-Hz", true}}) {
        SCOPED_TRACE(c.text);
        const auto limit = parse_limit(c.text, error);
        ASSERT_TRUE(limit) << error;
        EXPECT_EQ(judge_limits({*limit}, f).passed(), c.passes);
    }
    // A unit that is not the limit's is no number.
    EXPECT_FALSE(parse_limit("current-slope=10K", error));
    EXPECT_FALSE(parse_limit("current-max=-1mA", error));

    // Without status frames, nothing can be measured and each says why.
    ThermalAnalysis none({2.0, 1800, 60}, false);
    std::vector<Figure> g(limit_name_count);
    thermal_figures(none.finish({}), g);
    EXPECT_FALSE(g[limit_index("availability-min")].value);
    EXPECT_NE(g[limit_index("availability-min")].why_not.find("ECEF_POS_VELOCITY_STATUS"),
              std::string::npos);
}

}  // namespace
