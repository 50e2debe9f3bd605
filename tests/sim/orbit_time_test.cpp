/*
 * Checks the simulator's orbit, coordinate and time arithmetic against closed-form values,
 * hand-set tables and one function's results against another's. The orbit tests sample Earth-fixed
 * states along a circular orbit and compare radius, latitude reach and velocity with what geometry
 * predicts. The geodetic tests send points to Cartesian coordinates and back, then project unit
 * velocities onto local axes. The time test takes Unix seconds to GPS seconds, and from there to
 * week, time of week and calendar UTC. The tests share no state, so they run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tools/kestrin_sim/gps_time.h"
#include "tools/kestrin_sim/orbit.h"

using namespace kestrin::sim;

namespace {

double norm(double x, double y, double z) {
    return std::sqrt(x * x + y * y + z * z);
}

TEST(Orbit, StaysOnItsCircleAndReachesItsInclination) {
    const OrbitParams orbit;  // 500 km, 97.4 deg
    const double r = wgs84_a + 500e3;
    double max_lat = 0;
    // A full period is sampled so that the northern turning point is passed wherever the orbit
    // starts. A 10 s step is about 0.63 degrees of arc, so the nearest sample misses the peak
    // latitude by under 0.01 degrees, well inside the bounds below.
    for (double t = 0; t < orbit_period(orbit); t += 10) {
        const EcefState s = orbit_state(orbit, t);
        ASSERT_NEAR(norm(s.x, s.y, s.z), r, 1e-6) << "t " << t;
        max_lat = std::max(max_lat, ecef_to_geodetic(s.x, s.y, s.z).lat);
    }
    // Retrograde: the ground track turns at 180 - 97.4 degrees geocentric,
    // a little more geodetic.
    EXPECT_GT(max_lat, 82.6);
    EXPECT_LT(max_lat, 82.8);
    EXPECT_NEAR(orbit_period(orbit), 5677, 1);  // about 94.6 minutes at 500 km
}

// The reported velocity is the rate of change of the reported position in
// the rotating frame, Earth rotation included.
TEST(Orbit, VelocityIsTheDerivativeOfPosition) {
    const OrbitParams orbits[] = {{}, {1500e3, 51.6, 40, 10}, {300e3, 0, 0, 0}};
    for (const OrbitParams& o : orbits) {
        for (double t : {0.0, 1234.5, 5000.0}) {
            // The difference is central because a one-sided one would err by about half the
            // acceleration times dt, some 0.04 m/s, far over the 1e-3 limit. At t = 0 it also
            // needs a state for a slightly negative time.
            const double dt = 0.01;
            const EcefState a = orbit_state(o, t - dt);
            const EcefState b = orbit_state(o, t + dt);
            const EcefState s = orbit_state(o, t);
            EXPECT_NEAR(s.vx, (b.x - a.x) / (2 * dt), 1e-3) << o.inclination_deg << " t " << t;
            EXPECT_NEAR(s.vy, (b.y - a.y) / (2 * dt), 1e-3) << o.inclination_deg << " t " << t;
            EXPECT_NEAR(s.vz, (b.z - a.z) / (2 * dt), 1e-3) << o.inclination_deg << " t " << t;
        }
    }
    // An equatorial orbit over the turning Earth: ground speed is the
    // inertial speed less the surface's at that radius.
    const OrbitParams eq{300e3, 0, 0, 0};
    const EcefState s = orbit_state(eq, 0);
    const double r = wgs84_a + 300e3;
    // About 7726 - 487 = 7239 m/s. Plain subtraction holds only because an equatorial prograde
    // orbit moves parallel to the surface beneath it.
    EXPECT_NEAR(norm(s.vx, s.vy, s.vz), std::sqrt(earth_gm / r) - earth_rotation * r, 1e-6);
}

TEST(Geodetic, ConvertsBothWaysEverywhere) {
    const Geodetic points[] = {
        {0, 0, 0},          {50, -14.5, 300.25}, {-33.9, 151.2, 10}, {82.6, 100, 520e3},
        {89.9999, 45, 2e6}, {90, 0, 500e3},      {-90, 0, 0},        {12.5, 179.999, -50},
        {0, -180, 1000},    {-45, -90, 8e5},
    };
    for (const Geodetic& g : points) {
        const EcefPoint e = geodetic_to_ecef(g);
        const Geodetic back = ecef_to_geodetic(e.x, e.y, e.z);
        EXPECT_NEAR(back.lat, g.lat, 1e-9) << g.lat << "," << g.lon;
        EXPECT_NEAR(back.h, g.h, 1e-4) << g.lat << "," << g.lon;
        // Every longitude names the same point at a pole, so none can be recovered there; 89.9999
        // is still checked.
        if (std::fabs(g.lat) < 90) {
            // The remainder makes -180 and 180 agree: their difference of 360 becomes 0.
            EXPECT_NEAR(std::remainder(back.lon - g.lon, 360.0), 0.0, 1e-9) << g.lat;
        }
    }
    // The ellipsoid itself: equator at the semi-major axis, pole at the
    // semi-minor one.
    const Geodetic eq = ecef_to_geodetic(wgs84_a, 0, 0);
    EXPECT_NEAR(eq.h, 0.0, 1e-6);
    const Geodetic pole = ecef_to_geodetic(0, 0, wgs84_a * (1 - wgs84_f));
    EXPECT_NEAR(pole.lat, 90.0, 1e-12);
    EXPECT_NEAR(pole.h, 0.0, 1e-6);
}

TEST(Geodetic, LocalVelocityAxes) {
    const struct {
        Geodetic at;
        double vx, vy, vz;
        double east, north, up;
    } cases[] = {
        {{0, 0, 0}, 0, 1, 0, 1, 0, 0},   {{0, 0, 0}, 0, 0, 1, 0, 1, 0},
        {{0, 0, 0}, 1, 0, 0, 0, 0, 1},   {{0, 90, 0}, -1, 0, 0, 1, 0, 0},
        {{90, 0, 0}, -1, 0, 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        const LocalVelocity v = local_velocity(c.at, c.vx, c.vy, c.vz);
        EXPECT_NEAR(v.east, c.east, 1e-12) << c.at.lat << "," << c.at.lon;
        EXPECT_NEAR(v.north, c.north, 1e-12) << c.at.lat << "," << c.at.lon;
        EXPECT_NEAR(v.up, c.up, 1e-12) << c.at.lat << "," << c.at.lon;
    }
}

// The rows expect 18 s between GPS and UTC at every date, 1980 and 1999 included. First row:
// 1700000000 - 315964800 + 18 = 1384035218 s, which is 2288 weeks and 252818 s; 2288 modulo 1024
// gives 240.
TEST(GpsTime, WeekTimeOfWeekAndUtc) {
    const struct {
        double unix_seconds;
        int full_week, wn;
        double tow;
        int y, mo, d, h, mi, s, cs;
    } cases[] = {
        {1700000000.0, 2288, 240, 252818.0, 2023, 11, 14, 22, 13, 20, 0},
        // Rounded to the hundredth, the last instant of a leap day is the
        // next day.
        {1709251199.996, 2303, 255, 432017.996, 2024, 3, 1, 0, 0, 0, 0},
        {935280000.0, 1024, 0, 18.0, 1999, 8, 22, 0, 0, 0, 0},  // week rollover
        {315964800.0 - 18, 0, 0, 0.0, 1980, 1, 5, 23, 59, 42, 0},
    };
    for (const auto& c : cases) {
        const double gps = gps_seconds_from_unix(c.unix_seconds);
        const GpsTime t = split_gps_time(gps);
        EXPECT_EQ(t.full_week, c.full_week) << c.unix_seconds;
        EXPECT_EQ(t.wn, c.wn) << c.unix_seconds;
        EXPECT_NEAR(t.tow, c.tow, 1e-6) << c.unix_seconds;
        const UtcTime u = utc_from_gps(gps);
        EXPECT_EQ(
            (std::array<int, 7>{u.year, u.month, u.day, u.hour, u.minute, u.second, u.centisecond}),
            (std::array<int, 7>{c.y, c.mo, c.d, c.h, c.mi, c.s, c.cs}))
            << c.unix_seconds;
    }
}

}  // namespace
