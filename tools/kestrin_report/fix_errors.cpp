/*
 * Turns one fix and the truth sample at its time into error figures. fix_error takes the fix minus
 * the truth in ECEF and resolves that one difference twice: by dot products with the unit vectors
 * of ric_frame, and by a turn into north, east and up. The functions share no state, so fixes can
 * be handled in whatever order they come.
 */
#include "tools/kestrin_report/fix_errors.h"

#include <cmath>
#include <limits>

namespace kestrin::report {

namespace {

Vec3 cross_product(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double norm(const Vec3& a) {
    return std::sqrt(dot(a, a));
}

std::optional<Vec3> unit(const Vec3& a) {
    const double n = norm(a);
    // Written as a negated test so that a NaN length is refused along with zero; n <= 0 would let
    // NaN through to the division.
    if (!(n > 0)) {
        return std::nullopt;
    }
    return Vec3{a.x / n, a.y / n, a.z / n};
}

}  // namespace

std::optional<RicFrame> ric_frame(const Vec3& r, const Vec3& v_ecef) {
    // Inertial velocity in the ECEF axes of this instant: v + omega x r,
    // omega along z.
    const Vec3 v{v_ecef.x - earth_rotation * r.y, v_ecef.y + earth_rotation * r.x, v_ecef.z};
    const auto radial = unit(r);
    const auto cross = unit(cross_product(r, v));
    if (!radial || !cross) {
        return std::nullopt;
    }
    // The middle vector needs no unit(): r x v is at right angles to r, so the product of these
    // two unit vectors already has length 1.
    return RicFrame{*radial, cross_product(*cross, *radial), *cross};
}

Vec3 fix_position(const PositionFrame& p) {
    if (p.kind == FrameKind::llh_pos) {
        const EcefPoint e = geodetic_to_ecef({p.lat, p.lon, p.h});
        return {e.x, e.y, e.z};
    }
    return {p.x, p.y, p.z};
}

bool fix_has_velocity(const PositionFrame& p) {
    return p.kind == FrameKind::ecef_pos_velocity || p.kind == FrameKind::ecef_pos_velocity_status;
}

FixError fix_error(const PositionFrame& p, const TruthSample& truth, bool truth_velocity) {
    const Vec3 at = fix_position(p);
    const Vec3 r{truth.x, truth.y, truth.z};
    const Vec3 d{at.x - r.x, at.y - r.y, at.z - r.z};
    FixError e;
    e.pos3d = norm(d);
    if (const auto f = ric_frame(r, {truth.vx, truth.vy, truth.vz})) {
        e.radial = dot(d, f->radial);
        e.along = dot(d, f->along);
        e.cross = dot(d, f->cross);
    } else {
        e.radial = e.along = e.cross = std::numeric_limits<double>::quiet_NaN();
    }
    const Geodetic g = ecef_to_geodetic(r.x, r.y, r.z);
    const LocalVelocity enu = local_velocity(g, d.x, d.y, d.z);  // any vector turns alike
    e.north = enu.north;
    e.east = enu.east;
    e.up = enu.up;
    if (truth_velocity && fix_has_velocity(p)) {
        e.vel3d = norm({p.vx - truth.vx, p.vy - truth.vy, p.vz - truth.vz});
    }
    return e;
}

}  // namespace kestrin::report
