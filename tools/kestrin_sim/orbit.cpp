#include "orbit.h"

#include <cmath>

namespace kestrin::sim {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double deg = pi / 180.0;
constexpr double e2 = wgs84_f * (2.0 - wgs84_f);  // first eccentricity squared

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

Geodetic ecef_to_geodetic(double x, double y, double z) {
    Geodetic g;
    const double p = std::hypot(x, y);
    g.lon = std::atan2(y, x) / deg;
    // Fixed-point iteration on the latitude; the height formula below holds
    // at any latitude, the poles included, so the loop never divides by cos.
    double lat = std::atan2(z, p * (1.0 - e2));
    for (int i = 0; i < 10; ++i) {
        const double s = std::sin(lat);
        const double n = wgs84_a / std::sqrt(1.0 - e2 * s * s);
        const double next = std::atan2(z + e2 * n * s, p);
        const bool done = std::fabs(next - lat) < 1e-14;
        lat = next;
        if (done) {
            break;
        }
    }
    const double s = std::sin(lat);
    g.lat = lat / deg;
    g.h = p * std::cos(lat) + z * s - wgs84_a * std::sqrt(1.0 - e2 * s * s);
    return g;
}

EcefState geodetic_to_ecef(const Geodetic& g) {
    const double lat = g.lat * deg;
    const double lon = g.lon * deg;
    const double s = std::sin(lat);
    const double n = wgs84_a / std::sqrt(1.0 - e2 * s * s);
    EcefState e;
    e.x = (n + g.h) * std::cos(lat) * std::cos(lon);
    e.y = (n + g.h) * std::cos(lat) * std::sin(lon);
    e.z = (n * (1.0 - e2) + g.h) * s;
    return e;
}

LocalVelocity local_velocity(const Geodetic& at, double vx, double vy, double vz) {
    const double sl = std::sin(at.lat * deg);
    const double cl = std::cos(at.lat * deg);
    const double so = std::sin(at.lon * deg);
    const double co = std::cos(at.lon * deg);
    LocalVelocity v;
    v.east = -so * vx + co * vy;
    v.north = -sl * co * vx - sl * so * vy + cl * vz;
    v.up = cl * co * vx + cl * so * vy + sl * vz;
    return v;
}

}  // namespace kestrin::sim
