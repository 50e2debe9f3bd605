/*
 * Turns one position frame into a NavFix: week and time of week become GPS seconds, from which
 * leap seconds and UTC follow, then the position, and course and speed only where that position
 * holds.
 */
#include "tools/kestrin_decode/nav_fix.h"

#include <cmath>

namespace kestrin {

namespace {

// A kind added later counts as ECEF here unless this test names it.
bool is_ecef(FrameKind kind) {
    return kind != FrameKind::llh_pos;
}

bool has_velocity_fields(FrameKind kind) {
    return kind == FrameKind::ecef_pos_velocity || kind == FrameKind::ecef_pos_velocity_status;
}

}  // namespace

NavFix nav_fix(const PositionFrame& p, int full_week, std::optional<int> leap_seconds) {
    NavFix f;
    f.full_week = full_week;
    f.gps_seconds = f.full_week * seconds_per_week + p.tow;
    f.leap_seconds = leap_seconds ? *leap_seconds : gps_utc_offset(f.gps_seconds);
    f.utc = utc_from_gps(f.gps_seconds, f.leap_seconds);
    f.pos_stat = p.pos_stat;
    f.sats = p.sats;
    f.has_pdop = p.pdop_raw != 0;
    f.pdop = p.pdop;

    f.where = is_ecef(p.kind) ? ecef_to_geodetic(p.x, p.y, p.z) : Geodetic{p.lat, p.lon, p.h};
    f.where.lon = normal_longitude(f.where.lon);
    // A NaN latitude fails this comparison too, so it also leaves the fix without a position.
    f.has_position = p.pos_stat != 0 && std::fabs(f.where.lat) <= 90.0;

    if (f.has_position && has_velocity_fields(p.kind)) {
        f.has_velocity = true;
        f.track = ground_track(f.where, p.vx, p.vy, p.vz, course_decimals);
    }
    if (p.kind == FrameKind::ecef_pos_velocity_status) {
        f.has_channels = true;
        f.channels = p.channels;
    }
    return f;
}

}  // namespace kestrin
