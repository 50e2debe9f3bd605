#pragma once
// A spacecraft on a circular low-Earth orbit, seen from the rotating Earth:
// ECEF position and velocity, and geodetic coordinates on WGS-84.
namespace kestrin::sim {

constexpr double wgs84_a = 6378137.0;               // semi-major axis, m
constexpr double wgs84_f = 1.0 / 298.257223563;     // flattening
constexpr double earth_gm = 3.986004418e14;         // m^3/s^2
constexpr double earth_rotation = 7.2921151467e-5;  // rad/s

struct OrbitParams {
    double altitude_m = 500e3;  // above the equatorial radius
    double inclination_deg = 97.4;
    double raan_deg = 0;      // ascending node, from the ECEF x axis at t = 0
    double arg_lat0_deg = 0;  // position along the orbit at t = 0, from the node
};

struct EcefState {
    double x = 0, y = 0, z = 0;     // m
    double vx = 0, vy = 0, vz = 0;  // m/s, relative to the rotating Earth
};

// State t seconds after the moment at which the inertial and Earth-fixed
// frames coincide.
EcefState orbit_state(const OrbitParams& orbit, double t);

// Orbital period, s.
double orbit_period(const OrbitParams& orbit);

struct Geodetic {
    double lat = 0, lon = 0;  // deg
    double h = 0;             // m above the ellipsoid
};
Geodetic ecef_to_geodetic(double x, double y, double z);
EcefState geodetic_to_ecef(const Geodetic& g);  // velocity left at zero

// A velocity split into local east, north and up components at (lat, lon).
struct LocalVelocity {
    double east = 0, north = 0, up = 0;
};
LocalVelocity local_velocity(const Geodetic& at, double vx, double vy, double vz);

}  // namespace kestrin::sim
