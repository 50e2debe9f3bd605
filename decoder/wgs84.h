#pragma once
// Geodetic coordinates on the WGS-84 ellipsoid and Earth-centred, Earth-fixed
// (ECEF) positions, both ways, and a velocity split into east, north and up.
// Shared by the simulator, which makes positions, and the report, which
// reads them back.
namespace kestrin {

constexpr double wgs84_a = 6378137.0;            // semi-major axis, m
constexpr double wgs84_f = 1.0 / 298.257223563;  // flattening

struct Geodetic {
    double lat = 0, lon = 0;  // deg
    double h = 0;             // m above the ellipsoid
};

struct EcefPoint {
    double x = 0, y = 0, z = 0;  // m
};

Geodetic ecef_to_geodetic(double x, double y, double z);

// A longitude in -180..180: an LLH frame's field spans +-256 degrees, and
// 190 degrees east is 170 degrees west. Every longitude shown or written
// goes through it.
double normal_longitude(double lon);
EcefPoint geodetic_to_ecef(const Geodetic& g);

// A velocity split into local east, north and up components at (lat, lon).
struct LocalVelocity {
    double east = 0, north = 0, up = 0;
};
LocalVelocity local_velocity(const Geodetic& at, double vx, double vy, double vz);

}  // namespace kestrin
