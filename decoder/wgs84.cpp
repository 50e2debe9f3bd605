/*
 * Converts between Earth-centred x, y, z and latitude, longitude, height, and turns a velocity
 * into local axes. The way to ECEF is a closed formula; the way back iterates, because the
 * ellipsoid's radius of curvature depends on the latitude being sought. Angles enter and leave in
 * degrees and are radians only inside the trigonometry.
 */
#include "decoder/wgs84.h"

#include <cmath>

namespace kestrin {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double deg = pi / 180.0;
constexpr double e2 = wgs84_f * (2.0 - wgs84_f);  // first eccentricity squared

}  // namespace

Geodetic ecef_to_geodetic(double x, double y, double z) {
    Geodetic g;
    // Distance from the Earth's axis; at a pole it is 0 and atan2 still gives +-90 degrees.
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

EcefPoint geodetic_to_ecef(const Geodetic& g) {
    const double lat = g.lat * deg;
    const double lon = g.lon * deg;
    const double s = std::sin(lat);
    const double n = wgs84_a / std::sqrt(1.0 - e2 * s * s);
    EcefPoint e;
    e.x = (n + g.h) * std::cos(lat) * std::cos(lon);
    e.y = (n + g.h) * std::cos(lat) * std::sin(lon);
    e.z = (n * (1.0 - e2) + g.h) * s;
    return e;
}

// Only the angles of at matter here; its height has no influence.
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

// fmod keeps the sign of lon, so one turn at most is left to correct: 190 becomes -170, -256
// becomes 104. Both 180 and -180 stay as they are.
double normal_longitude(double lon) {
    double l = std::fmod(lon, 360.0);
    if (l > 180.0) {
        l -= 360.0;
    } else if (l < -180.0) {
        l += 360.0;
    }
    return l;
}

}  // namespace kestrin
