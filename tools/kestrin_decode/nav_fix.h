#pragma once
// One position frame as the map and navigation formats need it (NMEA
// sentences, KML and GPX tracks): GPS time placed on the calendar, UTC, the
// position as latitude, longitude and height on the WGS-84 ellipsoid whatever
// the frame kind, and speed and course over the ground when the frame has a
// velocity.
#include <array>
#include <optional>

#include "decoder/message_set.h"
#include "decoder/nmea_fields.h"
#include "decoder/utc_time.h"
#include "decoder/wgs84.h"

namespace kestrin {

// Decimals of the course over ground that the sentences carry.
constexpr int course_decimals = 2;

struct NavFix {
    int full_week = 0;       // the 10-bit week placed (gps_week.h)
    double gps_seconds = 0;  // since the GPS epoch
    int leap_seconds = 0;    // GPS - UTC used for utc
    CivilTime utc;
    int pos_stat = 0;
    // False in state "No pos" and for a latitude beyond the poles (an LLH
    // frame's field can say up to 256 degrees): such a fix has no place.
    bool has_position = false;
    Geodetic where;  // longitude in -180..180
    int sats = 0;
    bool has_pdop = false;  // the PDOP byte is not 0
    double pdop = 0;
    bool has_velocity = false;  // a velocity kind with a position
    GroundTrack track;
    bool has_channels = false;  // ECEF_POS_VELOCITY_STATUS
    std::array<ChannelEntry, channel_count> channels{};
};

// full_week: the frame's week as a WeekPlacer placed it; leap_seconds: GPS -
// UTC to use; nothing takes it from the built-in table.
NavFix nav_fix(const PositionFrame& p, int full_week, std::optional<int> leap_seconds);

}  // namespace kestrin
