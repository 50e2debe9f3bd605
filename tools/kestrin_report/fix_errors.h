#pragma once
// One fix against the truth at its time: the 3D position error, its
// components in the orbit's radial, along-track and cross-track directions
// and in local north, east and up, and the 3D velocity error.
//
// Radial is the truth's position direction, cross-track the direction of r x
// v, along-track completes the right-handed set (cross x radial), where v is
// the truth's inertial velocity written in ECEF axes: its Earth-fixed
// velocity plus the Earth's rotation, omega x r. That is the frame the orbit
// itself has; from the Earth-fixed velocity alone along-track would lean by
// several degrees in a low orbit. North, east and up are at the truth's
// geodetic position. Each component is the fix minus the truth.
#include <optional>

#include "decoder/message_set.h"
#include "decoder/wgs84.h"
#include "tools/kestrin_report/truth_interpolation.h"

namespace kestrin::report {

constexpr double earth_rotation = 7.2921151467e-5;  // rad/s, WGS-84

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

// The three unit vectors of the orbit frame at position r with Earth-fixed
// velocity v; nothing when r and the inertial velocity are parallel or zero.
struct RicFrame {
    Vec3 radial, along, cross;
};
std::optional<RicFrame> ric_frame(const Vec3& r, const Vec3& v_ecef);

struct FixError {
    double pos3d = 0;
    double radial = 0, along = 0, cross = 0;  // NaN when the orbit frame is undefined
    double north = 0, east = 0, up = 0;
    std::optional<double> vel3d;  // both sides have velocity
};

// The fix's ECEF position: an LLH_POS frame converted on the WGS-84
// ellipsoid, the others as sent.
Vec3 fix_position(const PositionFrame& p);
bool fix_has_velocity(const PositionFrame& p);

// truth_velocity: whether the truth's velocity is the file's own (so the
// velocity error can be judged), not a difference of positions.
FixError fix_error(const PositionFrame& p, const TruthSample& truth, bool truth_velocity);

}  // namespace kestrin::report
