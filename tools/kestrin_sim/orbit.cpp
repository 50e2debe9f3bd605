#include "tools/kestrin_sim/orbit.h"

#include <cmath>

namespace kestrin::sim {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double deg = pi / 180.0;

double radius(const OrbitParams& orbit) {
    return wgs84_a + orbit.altitude_m;
}

}  // namespace

double orbit_period(const OrbitParams& orbit) {
    const double a = radius(orbit);
    return 2.0 * pi * std::sqrt(a * a * a / earth_gm);
}

EcefState orbit_state(const OrbitParams& orbit, double t) {
    const double a = radius(orbit);
    const double n = std::sqrt(earth_gm / (a * a * a));
    const double u = orbit.arg_lat0_deg * deg + n * t;
    const double ci = std::cos(orbit.inclination_deg * deg);
    const double si = std::sin(orbit.inclination_deg * deg);
    const double co = std::cos(orbit.raan_deg * deg);
    const double so = std::sin(orbit.raan_deg * deg);
    const double cu = std::cos(u);
    const double su = std::sin(u);

    // Inertial position and velocity of the circular orbit.
    const double xi = a * (cu * co - su * ci * so);
    const double yi = a * (cu * so + su * ci * co);
    const double zi = a * su * si;
    const double vxi = a * n * (-su * co - cu * ci * so);
    const double vyi = a * n * (-su * so + cu * ci * co);
    const double vzi = a * n * cu * si;

    // Into the Earth-fixed frame, which has turned by theta since t = 0; the
    // velocity loses the frame's own rotation (omega x r).
    const double theta = earth_rotation * t;
    const double ct = std::cos(theta);
    const double st = std::sin(theta);
    EcefState s;
    s.x = ct * xi + st * yi;
    s.y = -st * xi + ct * yi;
    s.z = zi;
    s.vx = ct * vxi + st * vyi + earth_rotation * s.y;
    s.vy = -st * vxi + ct * vyi - earth_rotation * s.x;
    s.vz = vzi;
    return s;
}

}  // namespace kestrin::sim
