#pragma once
// The measurement record as the C library's printf writes it from the
// decoded values, field by field with the record's formats: the oracle the
// record builders are held to, sharing no formatting code with them.
#include <cstdio>
#include <string>

#include "decoder/message_set.h"

namespace kestrin_test {

inline std::string printf_record(const kestrin::PositionFrame& p) {
    std::string r;
    const auto put = [&r](const char* format, auto... values) {
        char buf[4096];  // room for the widest double printf writes
        std::snprintf(buf, sizeof buf, format, values...);
        r += buf;
    };
    put("%17.9f, %3d, ", p.tow, p.wn);
    if (p.kind == kestrin::FrameKind::llh_pos) {
        put("%12.8f, %12.8f, %12.7f, ", p.lat, p.lon, p.h);
    } else {
        put("%12.3f, %12.3f, %12.3f, ", p.x, p.y, p.z);
    }
    put("%5.2f, %d, %d, %d, %d", p.pdop, p.pos_stat, p.sats, p.ant_current ? 1 : 0, p.propag_time);
    if (p.kind != kestrin::FrameKind::ecef_pos_velocity &&
        p.kind != kestrin::FrameKind::ecef_pos_velocity_status) {
        return r;
    }
    put(" ,%8.3f, %8.3f, %8.3f, %5.2f, %4.1f", p.vx, p.vy, p.vz, p.gdop,
        static_cast<double>(p.rx_i));
    if (p.kind != kestrin::FrameKind::ecef_pos_velocity_status) {
        return r;
    }
    r += ",";
    for (const kestrin::ChannelEntry& c : p.channels) {
        put("%2d, %4.2f, %d, %d, ", c.prn, static_cast<double>(c.cn0), c.pvt ? 1 : 0,
            c.verif ? 1 : 0);
    }
    put("%4.2f, %3d", p.rx_u, static_cast<int>(p.rx_temp));
    return r;
}

}  // namespace kestrin_test
