#pragma once
// A spacecraft on a circular low-Earth orbit, seen from the rotating Earth:
// ECEF position and velocity. Geodetic coordinates come from wgs84.h.
#include "decoder/wgs84.h"

namespace kestrin::sim {

using kestrin::ecef_to_geodetic;
using kestrin::EcefPoint;
using kestrin::Geodetic;
using kestrin::geodetic_to_ecef;
using kestrin::local_velocity;
using kestrin::LocalVelocity;
using kestrin::wgs84_a;
using kestrin::wgs84_f;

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

}  // namespace kestrin::sim
