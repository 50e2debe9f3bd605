// The judging core of kestrin_report: the truth file, its interpolation, the
// errors of a fix in the orbit frame, their statistics, the resets and their
// TTFFs, and the limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/wgs84.h"
#include "tools/kestrin_report/error_statistics.h"
#include "tools/kestrin_report/fix_errors.h"
#include "tools/kestrin_report/run_accuracy.h"
#include "tools/kestrin_report/run_verdict.h"
#include "tools/kestrin_report/truth_interpolation.h"
#include "tools/kestrin_report/truth_reader.h"
#include "tools/kestrin_report/truth_stream.h"
#include "tools/kestrin_report/ttff_events.h"

namespace {

using namespace kestrin::report;
using kestrin::FrameKind;
using kestrin::PositionFrame;

constexpr double R = 6878137.0;  // a 500 km orbit's radius

Truth truth_of(const std::string& csv) {
    Truth t;
    std::string error;
    EXPECT_TRUE(read_truth(csv, t, error)) << error;
    return t;
}

PositionFrame ecef_fix(double x, double y, double z, int state = 2) {
    PositionFrame p;
    p.kind = FrameKind::ecef_pos;
    p.x = x;
    p.y = y;
    p.z = z;
    p.raw_pos[0] = 1;
    p.pos_stat = state;
    return p;
}

// ---- the truth file -------------------------------------------------------

TEST(TruthReader, TakesColumnsInAnyOrderAndEitherFormOfTime) {
    const struct {
        const char* csv;
        double t, x, vz;
        bool velocity;
    } cases[] = {
        {"week,tow,x,y,z,vx,vy,vz\n2300,10.5,1,2,3,4,5,6\n", 2300 * 604800.0 + 10.5, 1, 6, true},
        {"z, extra ,Y,x,TOW,week\r\n3,note,2,1,10.5,2300\r\n", 2300 * 604800.0 + 10.5, 1, 0, false},
        {"gps_seconds,x,y,z,vz,vy,vx\n1391040010.25,1,2,3,6,5,4\n", 1391040010.25, 1, 6, true},
        {"\nweek,tow,x,y,z\n\n2300,1e1,+1,2,3\n\n", 2300 * 604800.0 + 10, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csv);
        const Truth t = truth_of(c.csv);
        ASSERT_EQ(t.points.size(), 1u);
        EXPECT_DOUBLE_EQ(t.points[0].t, c.t);
        EXPECT_EQ(t.points[0].x, c.x);
        EXPECT_EQ(t.points[0].vz, c.vz);
        EXPECT_EQ(t.velocity, c.velocity);
    }
}

TEST(TruthReader, RefusesWhatItCannotTrustWithTheLine) {
    const struct {
        const char* csv;
        const char* error;
    } cases[] = {
        {"", "no header line"},
        {"week,tow,x,y,z\n", "no epoch after the header"},
        {"2300,1,2,3,4\n", "line 1: the header names no time"},
        {"week,x,y,z\n", "line 1: the header names no time"},
        {"week,tow,x,y\n", "line 1: the header needs the columns x, y and z"},
        {"week,tow,x,y,z,vx\n", "line 1: the header has only some of vx, vy, vz"},
        {"week,tow,x,y,z,x\n", "line 1: column x twice"},
        {"week,tow,x,y,z\n2300,1,2,3\n", "line 2: has 4 columns, the header 5"},
        {"week,tow,x,y,z\n2300,1,2,3,4\n2300,1,2,3,nan\n", "line 3: z is not a number"},
        {"week,tow,x,y,z\n2300,1,2,3,4\n2300,1,2,3,4\n", "line 3: time does not go forward"},
        {"week,tow,x,y,z\n2300,1,2,3,1,5\n", "line 2: has 6 columns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csv);
        Truth t;
        std::string error;
        EXPECT_FALSE(read_truth(c.csv, t, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// ---- interpolation --------------------------------------------------------

// x(t) = t^3 - 2 t^2 + 5, a cubic: Hermite interpolation from position and
// velocity gives it exactly anywhere in a step; so does Lagrange without
// velocity from four epochs or more, where the old linear interpolation gave
// the chord (off by up to 1 here). The estimate is of the polynomial of two
// epochs fewer: never below the real error.
TEST(TruthInterpolation, HermiteAndLagrangeAreExactOnACubic) {
    const auto x = [](double t) { return t * t * t - 2 * t * t + 5; };
    const auto v = [](double t) { return 3 * t * t - 4 * t; };
    std::string with = "gps_seconds,x,y,z,vx,vy,vz\n", without = "gps_seconds,x,y,z\n",
                three = "gps_seconds,x,y,z\n";
    for (const double t : {100.0, 102.0, 104.0, 106.0, 108.0, 110.0}) {
        const double u = t - 100;
        if (t <= 104) {
            with += std::to_string(t) + "," + std::to_string(x(u)) + ",0,0," +
                    std::to_string(v(u)) + ",0,0\n";
            three += std::to_string(t) + "," + std::to_string(x(u)) + ",0,0\n";
        }
        without += std::to_string(t) + "," + std::to_string(x(u)) + ",0,0\n";
    }
    const Truth hermite = truth_of(with), lagrange = truth_of(without), few = truth_of(three);
    for (const double t : {100.0, 100.5, 101.0, 102.0, 103.25, 104.0}) {
        SCOPED_TRACE(t);
        const double u = t - 100;
        TruthSample s;
        std::size_t hint = 0;
        ASSERT_EQ(truth_at(hermite, t, s, hint), TruthAt::inside);
        EXPECT_NEAR(s.x, x(u), 1e-9);
        EXPECT_NEAR(s.vx, v(u), 1e-9);
        ASSERT_EQ(truth_at(lagrange, t, s, hint), TruthAt::inside);
        EXPECT_NEAR(s.x, x(u), 1e-9);
        EXPECT_NEAR(s.vx, v(u), 1e-9);
        // Three epochs: a parabola, and an estimate that covers its error.
        ASSERT_EQ(truth_at(few, t, s, hint), TruthAt::inside);
        EXPECT_LE(std::fabs(s.x - x(u)), s.estimate + 1e-9);
    }
}

// A step in the truth (the position jumps 1000 m between two epochs one
// second apart): no polynomial follows it, and the estimate says so, by
// hundreds of metres; gaps and ends stop the interpolation.
TEST(TruthInterpolation, EstimatesAStepAndStopsAtGapsAndEnds) {
    const Truth t = truth_of(
        "gps_seconds,x,y,z\n10,0,0,0\n11,0,0,0\n12,1000,0,0\n13,1000,0,0\n14,1000,0,0\n"
        "30,1000,0,0\n31,1000,0,0\n");
    ASSERT_EQ(t.step, 1.0);
    TruthSample s;
    std::size_t hint = 0;
    ASSERT_EQ(truth_at(t, 11.25, s, hint), TruthAt::inside);
    EXPECT_GT(s.estimate, 100);
    EXPECT_EQ(truth_at(t, 9.999, s, hint), TruthAt::before_span);
    EXPECT_EQ(truth_at(t, 31.001, s, hint), TruthAt::after_span);
    EXPECT_EQ(truth_at(t, 20, s, hint), TruthAt::in_gap);
    EXPECT_EQ(truth_at(t, 10, s, hint), TruthAt::inside);
    EXPECT_DOUBLE_EQ(s.x, 0);
    // Two epochs after the gap: nothing to estimate the error from.
    EXPECT_EQ(truth_at(t, 31, s, hint), TruthAt::too_few);
    EXPECT_EQ(truth_at(t, 30.5, s, hint), TruthAt::too_few);
    // A step of exactly three usual steps is no gap yet.
    const Truth three =
        truth_of("gps_seconds,x,y,z\n0,0,0,0\n1,0,0,0\n2,0,0,0\n5,3,0,0\n6,3,0,0\n");
    EXPECT_EQ(truth_at(three, 4, s, hint), TruthAt::inside);
    EXPECT_GT(s.estimate, 0.1);
}

// ---- the truth read as the fixes go ---------------------------------------

// A truth of n epochs on a 500 km orbit, steps of 1 s with up to 0.3 s of
// jitter (so that nearly every step differs), a gap of 20 s after every
// 700th epoch and a blank line now and then; CR LF line ends.
std::string jittery_truth(int n, bool velocity) {
    std::string csv = velocity ? "gps_seconds,x,y,z,vx,vy,vz\r\n" : "x,y,gps_seconds,z\r\n";
    std::uint32_t seed = 12345;
    double t = 1.4e9;
    const double w = 2 * 3.141592653589793 / 5677;
    char line[200];
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        t += 1 + 0.3 * (seed >> 8) / 16777216.0 + (i % 700 == 699 ? 20 : 0);
        const double a = w * (t - 1.4e9);
        if (velocity) {
            std::snprintf(line, sizeof line, "%.6f,%.4f,%.4f,0,%.5f,%.5f,0\r\n", t, R * std::cos(a),
                          R * std::sin(a), -R * w * std::sin(a), R * w * std::cos(a));
        } else {
            std::snprintf(line, sizeof line, "%.4f,%.4f,%.6f,0\r\n", R * std::cos(a),
                          R * std::sin(a), t);
        }
        csv += line;
        if (i % 500 == 250) {
            csv += "\r\n";
        }
    }
    return csv;
}

TruthOpener opener_of(const std::string& text) {
    return [text]() -> std::unique_ptr<std::istream> {
        return std::make_unique<std::istringstream>(text);
    };
}

// The cursor answers exactly as the truth held whole, for fixes in time order
// and out of it (a receiver's time jumping back, or forward), holding a
// window of epochs, not the file; the median step (which decides the gaps)
// is the same when it must be selected from steps that all differ.
TEST(TruthCursor, AnswersAsTheWholeTruthInAnyOrderInBoundedMemory) {
    for (const bool velocity : {false, true}) {
        SCOPED_TRACE(velocity ? "Hermite" : "Lagrange");
        const int n = 3000;
        const std::string csv = jittery_truth(n, velocity);
        const Truth whole = truth_of(csv);
        ASSERT_EQ(whole.points.size(), static_cast<std::size_t>(n));
        TruthIndexSettings settings;
        settings.checkpoint_every = 64;
        settings.distinct_steps = 3;     // past this: selected by its bits,
        settings.collected_steps = 100;  // in several readings
        std::istringstream first(csv);
        TruthIndex index;
        std::string error;
        ASSERT_TRUE(index_truth(first, opener_of(csv), index, error, settings)) << error;
        EXPECT_EQ(index.step, whole.step);
        EXPECT_EQ(index.epochs, whole.points.size());
        EXPECT_EQ(index.velocity, velocity);
        // The same index when the steps can be counted by value.
        TruthIndex counted;
        std::istringstream again(csv);
        ASSERT_TRUE(index_truth(again, opener_of(csv), counted, error)) << error;
        EXPECT_EQ(counted.step, whole.step);

        std::vector<double> times;
        const double t0 = whole.points.front().t, t1 = whole.points.back().t;
        for (double t = t0 - 2; t <= t1 + 2; t += 0.37) {
            times.push_back(t);  // in time order, through the gaps and past both ends
        }
        for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{699},
                                    std::size_t{700}, std::size_t{2999}}) {
            times.push_back(whole.points[i].t);  // on epochs, by the gaps and the ends
        }
        std::uint32_t seed = 99;
        for (int k = 0; k < 2000; ++k) {
            seed = seed * 1664525u + 1013904223u;
            times.push_back(t0 - 5 + (t1 - t0 + 10) * (seed >> 8) / 16777216.0);  // any order
        }
        TruthCursor cursor(index, opener_of(csv));
        std::size_t hint = 0, inside = 0, gaps = 0;
        for (const double t : times) {
            TruthSample a, b;
            const TruthAt expected = truth_at(whole, t, a, hint);
            ASSERT_EQ(cursor.at(t, b), expected) << std::to_string(t);
            if (expected == TruthAt::inside) {
                ++inside;
                ASSERT_EQ(a.x, b.x);
                ASSERT_EQ(a.y, b.y);
                ASSERT_EQ(a.vx, b.vx);
                ASSERT_EQ(a.vy, b.vy);
                ASSERT_EQ(a.estimate, b.estimate);
            }
            gaps += expected == TruthAt::in_gap;
        }
        EXPECT_EQ(cursor.error(), "");
        EXPECT_GT(inside, 9000u);
        EXPECT_GT(gaps, 50u);
        EXPECT_GT(cursor.seeks(), 1000u);
        EXPECT_LE(cursor.held_most(), 4 * settings.checkpoint_every);
    }
}

// A file that is not what it was when indexed: the cursor says so rather
// than judge against other epochs.
TEST(TruthCursor, AFileChangedSinceItWasIndexedIsAnError) {
    const std::string csv = jittery_truth(500, false);
    std::string moved = csv;
    moved.replace(moved.find("\r\n") + 2, 0, "7000000,0,1300000000,0\r\n");
    const std::string cut = csv.substr(0, csv.size() / 2);
    for (const std::string& other : {moved, cut, std::string()}) {
        std::istringstream first(csv);
        TruthIndex index;
        std::string error;
        TruthIndexSettings settings;
        settings.checkpoint_every = 64;
        ASSERT_TRUE(index_truth(first, opener_of(csv), index, error, settings)) << error;
        TruthCursor cursor(index, opener_of(other));
        TruthSample s;
        for (double t = index.from; t <= index.to && cursor.error().empty(); t += 1) {
            cursor.at(t, s);
        }
        EXPECT_EQ(cursor.error().rfind("changed while it was read: ", 0), 0u) << cursor.error();
    }
}

// ---- errors of one fix ----------------------------------------------------

// Orbits whose directions are plain: on the equator moving east, and over
// the north pole (where the Earth's rotation adds nothing) moving along x.
TEST(FixErrors, OrbitFrameComponentsWhereTheAnswerIsObvious) {
    const struct {
        const char* name;
        TruthSample truth;
        double dx, dy, dz;
        double radial, along, cross;
    } cases[] = {
        {"equator, along-track", {R, 0, 0, 0, 7000, 0}, 0, 5, 0, 0, 5, 0},
        {"equator, radial", {R, 0, 0, 0, 7000, 0}, -2, 0, 0, -2, 0, 0},
        {"equator, cross-track", {R, 0, 0, 0, 7000, 0}, 0, 0, 3, 0, 0, 3},
        {"pole, along-track", {0, 0, R, 7500, 0, 0}, -3, 0, 0, 0, -3, 0},
        {"pole, mixed", {0, 0, R, 7500, 0, 0}, 3, 2, 4, 4, 3, 2},
        // Still on the ground: the Earth's rotation alone makes the orbit east.
        {"ground, east", {R, 0, 0, 0, 0, 0}, 0, 7, 0, 0, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TruthSample& s = c.truth;
        const FixError e = fix_error(ecef_fix(s.x + c.dx, s.y + c.dy, s.z + c.dz), s, true);
        EXPECT_NEAR(e.pos3d, std::sqrt(c.dx * c.dx + c.dy * c.dy + c.dz * c.dz), 1e-9);
        EXPECT_NEAR(e.radial, c.radial, 1e-9);
        EXPECT_NEAR(e.along, c.along, 1e-9);
        EXPECT_NEAR(e.cross, c.cross, 1e-9);
        EXPECT_FALSE(e.vel3d) << "an ECEF_POS fix has no velocity";
    }
}

// In a prograde equatorial orbit the Earth turns with the spacecraft: the
// along-track direction is the inertial velocity's, not the Earth-fixed one.
TEST(FixErrors, AlongTrackFollowsTheInertialVelocity) {
    const TruthSample s{R, 0, 0, 0, 7000, 7000};  // 45 deg inclined in ECEF terms
    const auto f = ric_frame({s.x, s.y, s.z}, {s.vx, s.vy, s.vz});
    ASSERT_TRUE(f);
    const double vy = 7000 + earth_rotation * R;
    const double n = std::hypot(vy, 7000.0);
    EXPECT_NEAR(f->along.y, vy / n, 1e-12);
    EXPECT_NEAR(f->along.z, 7000 / n, 1e-12);
    EXPECT_NEAR(f->cross.y, -7000 / n, 1e-12);
}

TEST(FixErrors, NorthEastUpAndVelocityAndLlhFixes) {
    // On the equator at 0 deg longitude: east is y, north z, up x.
    const TruthSample s{kestrin::wgs84_a, 0, 0, 1, 2, 3};
    PositionFrame p = ecef_fix(s.x + 1, s.y + 2, s.z + 3);
    p.kind = FrameKind::ecef_pos_velocity;
    p.vx = 1.3;
    p.vy = 2;
    p.vz = 3.4;
    const FixError e = fix_error(p, s, true);
    EXPECT_NEAR(e.up, 1, 1e-9);
    EXPECT_NEAR(e.east, 2, 1e-9);
    EXPECT_NEAR(e.north, 3, 1e-9);
    ASSERT_TRUE(e.vel3d);
    EXPECT_NEAR(*e.vel3d, 0.5, 1e-12);
    EXPECT_FALSE(fix_error(p, s, false).vel3d) << "a truth without velocity judges none";

    // An LLH_POS fix 30 m above the truth's point is converted first.
    const kestrin::Geodetic g{48.5, 11.25, 500e3};
    const kestrin::EcefPoint at = kestrin::geodetic_to_ecef(g);
    PositionFrame llh;
    llh.kind = FrameKind::llh_pos;
    llh.lat = g.lat;
    llh.lon = g.lon;
    llh.h = g.h + 30;
    llh.pos_stat = 3;
    const FixError le = fix_error(llh, {at.x, at.y, at.z, 0, 0, 0}, false);
    EXPECT_NEAR(le.pos3d, 30, 1e-6);
    EXPECT_NEAR(le.up, 30, 1e-6);
}

// ---- statistics -----------------------------------------------------------

TEST(ErrorStatistics, NearestRankPercentilesOnKnownSets) {
    std::vector<double> one_to_100;
    for (int i = 1; i <= 100; ++i) {
        one_to_100.push_back(i);
    }
    const struct {
        const char* name;
        std::vector<double> values;
        double mean, rms, p50, p95, max;
    } cases[] = {
        {"1..100", one_to_100, 50.5, std::sqrt(3383.5), 50, 95, 100},
        {"one value", {7.25}, 7.25, 7.25, 7.25, 7.25, 7.25},
        {"three, unsorted", {3, 1, 2}, 2, std::sqrt(14.0 / 3), 2, 3, 3},
        {"signed: bias and magnitudes", {-3, 3, -3, 5}, 0.5, std::sqrt(13.0), 3, 5, 5},
        {"twenty: p95 is the 19th",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 1000},
         59.5,
         0,
         10,
         19,
         1000},
        {"zeros", {0, 0, 0}, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorStatistics s;
        for (const double v : c.values) {
            s.add(v);
        }
        s.add(std::nan(""));
        EXPECT_EQ(s.count(), c.values.size());
        EXPECT_DOUBLE_EQ(s.mean(), c.mean);
        if (c.rms > 0) {
            EXPECT_DOUBLE_EQ(s.rms(), c.rms);
        }
        EXPECT_EQ(s.percentile(50), c.p50);
        EXPECT_EQ(s.percentile(95), c.p95);
        EXPECT_EQ(s.max(), c.max);
        std::vector<double> magnitudes;
        for (const double v : c.values) {
            magnitudes.push_back(std::fabs(v));
        }
        EXPECT_EQ(nearest_rank(magnitudes, 50), c.p50);
        EXPECT_EQ(nearest_rank(magnitudes, 95), c.p95);
        ASSERT_FALSE(s.cdf().empty());
        EXPECT_EQ(s.cdf().back().first, c.max);
        EXPECT_EQ(s.cdf().back().second, 1.0);
    }
    EXPECT_TRUE(std::isnan(ErrorStatistics().percentile(95)));
    // The rank in integers: p 68 of 75 values is the 51st (a floating ceil
    // of 0.68 * 75 said 52).
    ErrorStatistics s;
    std::vector<double> seventy_five;
    for (int i = 1; i <= 75; ++i) {
        s.add(i);
        seventy_five.push_back(i);
    }
    EXPECT_EQ(s.percentile(68), 51);
    EXPECT_EQ(nearest_rank(seventy_five, 68), 51);
}

// Values closer than the histogram's bins: the percentile is never below the
// exact one and at most 0.1 % above it.
TEST(ErrorStatistics, PercentileWithinItsPrecisionOnCloseValues) {
    ErrorStatistics s;
    std::vector<double> all;
    for (int i = 0; i < 1000; ++i) {
        const double v = 10 + 0.0007 * i;
        s.add(v);
        all.push_back(v);
    }
    for (const double p : {1.0, 50.0, 95.0, 99.9}) {
        const double exact = nearest_rank(all, p);
        EXPECT_GE(s.percentile(p), exact) << p;
        EXPECT_LE(s.percentile(p), exact * 1.001) << p;
    }
}

// A hand-made run of a few fixes with exact offsets from a truth standing
// still on the equator (radial x, along-track y by the Earth's rotation,
// cross-track z): per-state and overall statistics, and the fixes not
// judged.
TEST(RunAccuracy, HandMadeFixesWithExactOffsets) {
    const Truth truth = truth_of(
        "week,tow,x,y,z,vx,vy,vz\n"
        "2300,100,6878137,0,0,0,0,0\n2300,101,6878137,0,0,0,0,0\n"
        "2300,102,6878137,0,0,0,0,0\n2300,103,6878137,0,0,0,0,0\n"
        "2300,110,6878137,0,0,0,0,0\n2300,111,6878137,0,0,0,0,0\n");
    const double w = 2300 * 604800.0;
    std::vector<PositionFrame> fixes = {
        ecef_fix(R, 0, 0, 0),       // No pos: not a fix
        ecef_fix(R + 3, 4, 0, 2),   // t 100.5: 3 radial, 4 along
        ecef_fix(R, -6, 0, 2),      // t 101: -6 along
        ecef_fix(R, 0, 12, 3),      // t 102: 12 cross
        ecef_fix(R, 0, 0, 3),       // t 102.5: exact
        ecef_fix(R, 0, 0, 2),       // t 99: before the truth
        ecef_fix(R, 0, 0, 3),       // t 105: in its gap
        ecef_fix(R, 0, 0, 2),       // t 111.5: after it
        ecef_fix(R + 50, 0, 0, 1),  // Propag pos: not a fix
    };
    const std::vector<double> t = {w + 100, w + 100.5, w + 101,   w + 102, w + 102.5,
                                   w + 99,  w + 105,   w + 111.5, w + 103};
    AccuracyBuilder builder(truth);
    std::vector<std::optional<FixError>> each;
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        each.push_back(builder.fix(t[i], fixes[i]));
    }
    const Accuracy& a = builder.result();
    EXPECT_EQ(a.fixes, 7u);
    EXPECT_EQ(a.judged, 4u);
    EXPECT_EQ(a.before_span, 1u);
    EXPECT_EQ(a.in_gap, 1u);
    EXPECT_EQ(a.after_span, 1u);
    EXPECT_EQ(a.not_judged(), 3u);

    const auto& all = a.all();
    EXPECT_EQ(all.of(ErrorKind::pos3d).count(), 4u);
    EXPECT_NEAR(all.of(ErrorKind::pos3d).mean(), (5 + 6 + 12 + 0) / 4.0, 1e-9);
    EXPECT_NEAR(all.of(ErrorKind::pos3d).rms(), std::sqrt((25 + 36 + 144) / 4.0), 1e-9);
    EXPECT_NEAR(all.of(ErrorKind::pos3d).percentile(50), 5, 1e-9);
    EXPECT_NEAR(all.of(ErrorKind::pos3d).percentile(95), 12, 1e-9);
    EXPECT_NEAR(all.of(ErrorKind::along).mean(), (4 - 6) / 4.0, 1e-9);
    EXPECT_NEAR(all.of(ErrorKind::along).max(), 6, 1e-9);
    EXPECT_NEAR(all.of(ErrorKind::radial).mean(), 0.75, 1e-9);
    EXPECT_NEAR(all.of(ErrorKind::cross).max(), 12, 1e-9);
    EXPECT_EQ(all.of(ErrorKind::vel3d).count(), 0u) << "ECEF_POS fixes carry no velocity";

    const ErrorGroup& gps = a.groups[0];
    const ErrorGroup& verified = a.groups[1];
    EXPECT_EQ(gps.of(ErrorKind::pos3d).count(), 2u);
    EXPECT_NEAR(gps.of(ErrorKind::pos3d).max(), 6, 1e-9);
    EXPECT_EQ(verified.of(ErrorKind::pos3d).count(), 2u);
    EXPECT_NEAR(verified.of(ErrorKind::pos3d).mean(), 6, 1e-9);
    ASSERT_TRUE(each[2]);
    EXPECT_NEAR(each[2]->along, -6, 1e-9);
    EXPECT_FALSE(each[0]) << "No pos is not a fix";
    EXPECT_FALSE(each[6]) << "in the truth's gap";
    EXPECT_FALSE(each[8]) << "Propag pos is not a fix";
}

// ---- resets and TTFF ------------------------------------------------------

// states: one character per 1 s frame: 0..3 a position state; 'S' a
// settings report before the next frame; '~' time goes back 1000 s.
TtffSummary ttff_of(const std::string& states) {
    TtffTracker tracker;
    double t = 1000;
    for (const char c : states) {
        if (c == 'S') {
            tracker.settings_report();
        } else if (c == '~') {
            t -= 1000;
        } else {
            tracker.frame(t, c - '0');
            t += 1;
        }
    }
    return tracker.finish(1.0);
}

TEST(TtffEvents, EveryResetTheRunShowsWithItsLength) {
    const struct {
        const char* name;
        const char* states;
        std::vector<ResetSeen> causes;
        std::vector<double> ttff;  // -1: none
        std::vector<double> verified;
        std::size_t resets, fixed;
    } cases[] = {
        {"a start, one warm reset",
         "0002233S00023",
         {ResetSeen::run_start, ResetSeen::settings_report},
         {3, 3},
         {5, 4},
         1,
         1},
        {"a fix lost and found", "22220000222", {ResetSeen::lost_position}, {4}, {-1}, 1, 1},
        {"propagated, then lost", "2211002", {ResetSeen::lost_position}, {2}, {-1}, 1, 1},
        {"a settings report while fixed is no reset", "22S22", {}, {}, {}, 0, 0},
        {"reset during acquisition",
         "20S0002",
         {ResetSeen::lost_position, ResetSeen::settings_report},
         {-1, 3},
         {-1, -1},
         2,
         1},
        {"no fix by the end", "2S000", {ResetSeen::settings_report}, {-1}, {-1}, 1, 0},
        {"clock lost: frame count", "222S0~002", {ResetSeen::settings_report}, {3}, {-1}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TtffSummary s = ttff_of(c.states);
        ASSERT_EQ(s.events.size(), c.causes.size());
        for (std::size_t i = 0; i < s.events.size(); ++i) {
            SCOPED_TRACE(i);
            const TtffEvent& e = s.events[i];
            EXPECT_EQ(e.cause, c.causes[i]);
            EXPECT_EQ(e.ttff.value_or(-1), c.ttff[i]);
            EXPECT_EQ(e.to_verified.value_or(-1), c.verified[i]);
        }
        EXPECT_EQ(s.resets, c.resets);
        EXPECT_EQ(s.fixed, c.fixed);
    }
    const TtffSummary s = ttff_of("S0022S0002S0000022");
    EXPECT_EQ(s.events[1].outcome, TtffOutcome::fixed);
    ASSERT_TRUE(s.p95);
    EXPECT_DOUBLE_EQ(*s.mean, 10.0 / 3);  // 2, 3 and 5 s
    EXPECT_EQ(*s.p50, 3);
    EXPECT_EQ(*s.p95, 5);
    EXPECT_EQ(*s.max, 5);
    EXPECT_EQ(ttff_of("2S00S0002").events[0].outcome, TtffOutcome::reset_again);
    // As in kestrin_ttff: a reset that never fixed ranks after every fix;
    // the median of an even count is the lower middle.
    const TtffSummary failed = ttff_of("S0022S0002S0000022S000");
    EXPECT_EQ(failed.resets, 4u);
    EXPECT_EQ(failed.fixed, 3u);
    EXPECT_DOUBLE_EQ(*failed.mean, 10.0 / 3);
    EXPECT_EQ(failed.p50, 3.0);
    EXPECT_FALSE(failed.p95);
    EXPECT_FALSE(failed.max);
    EXPECT_EQ(ttff_of("S0022S0002S0000022S000022").p50, 3.0);
}

// ---- limits ---------------------------------------------------------------

TEST(Limits, ParsedByNameAndValue) {
    std::string error;
    const auto l = parse_limit("pos95=15.5", error);
    ASSERT_TRUE(l) << error;
    EXPECT_STREQ(limit_names[l->name].name, "pos95");
    EXPECT_EQ(l->value, 15.5);
    EXPECT_TRUE(parse_limit("crc-failures=0", error));
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"pos96=1", "--limit: unknown name \"pos96\"; known: pos50 pos95"},
        {"pos95", "--limit pos95: expected pos95=VALUE, VALUE a number of at least 0"},
        {"pos95=", "--limit pos95=: expected pos95=VALUE, VALUE a number of at least 0"},
        {"pos95=-1", "--limit pos95=-1: expected pos95=VALUE, VALUE a number of at least 0"},
        {"pos95=1m", "--limit pos95=1m: expected pos95=VALUE, VALUE a number of at least 0"},
        {"pos95=inf", "--limit pos95=inf: expected pos95=VALUE"},
        {"pos95=1e1", "--limit pos95=1e1: expected pos95=VALUE"},
        {"pos95=+1", "--limit pos95=+1: expected pos95=VALUE"},
        {"current-max=160mV",
         "--limit current-max=160mV: expected current-max=VALUE, VALUE a number of at least 0 (mA "
         "may follow)"},
        {"=3", "--limit: unknown name \"\""},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        EXPECT_FALSE(parse_limit(b.text, error));
        EXPECT_EQ(error.rfind(b.error, 0), 0u) << error;
    }
}

TEST(Limits, PassAtTheLimitFailAboveAndFailWhatCannotBeMeasured) {
    RunData run;
    run.kind = InputKind::log;
    Timeline tl;
    tl.frames = 10;
    tl.period = 2;
    tl.no_pos = 3;
    tl.propag_pos = 1;
    tl.gap_count = 1;
    tl.gap_total = 30;
    TtffSummary ttff;
    ttff.resets = 2;
    ttff.fixed = 1;
    const auto figures = run_figures(run, tl, nullptr, ttff);
    std::string error;
    const auto limit = [&error](const char* text) { return *parse_limit(text, error); };
    const Verdict v =
        judge_limits({limit("no-fix-time=8"), limit("gaps=0"), limit("pos95=100"),
                      limit("crc-failures=10"), limit("ttff-max=1000"), limit("gap-time=30.5")},
                     figures);
    ASSERT_EQ(v.results.size(), 6u);
    EXPECT_TRUE(v.results[0].passed) << "8 s measured, 8 s allowed";
    EXPECT_EQ(*v.results[0].measured.value, 8);
    EXPECT_FALSE(v.results[1].passed);
    EXPECT_FALSE(v.results[2].passed);
    EXPECT_EQ(v.results[2].measured.why_not, "no truth given (--truth)");
    EXPECT_FALSE(v.results[3].passed);
    EXPECT_EQ(v.results[3].measured.why_not, "a measurement log holds no frames to check");
    EXPECT_FALSE(v.results[4].passed);
    EXPECT_EQ(v.results[4].measured.why_not, "1 of 2 resets reached no fix");
    EXPECT_TRUE(v.results[5].passed);
    EXPECT_FALSE(v.passed());
    EXPECT_TRUE(judge_limits({limit("gap-time=30")}, figures).passed());
    EXPECT_TRUE(judge_limits({}, figures).passed());
}

}  // namespace
