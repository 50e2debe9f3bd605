#include "measurement_log.h"

#include <filesystem>

#include "message_set.h"
#include "number_text.h"

namespace kestrin {

std::string measurement_record(const PositionFrame& pos) {
    std::string r;
    r.reserve(512);
    r += fixed(pos.tow, 17, 9) + ", ";
    r += whole(pos.wn, 3) + ", ";
    if (pos.kind == FrameKind::llh_pos) {
        r += fixed(pos.lat, 12, 8) + ", ";
        r += fixed(pos.lon, 12, 8) + ", ";
        r += fixed(pos.h, 12, 7) + ", ";
    } else {
        r += fixed(pos.x, 12, 3) + ", ";
        r += fixed(pos.y, 12, 3) + ", ";
        r += fixed(pos.z, 12, 3) + ", ";
    }
    r += fixed(pos.pdop, 5, 2) + ", ";
    r += whole(pos.pos_stat) + ", ";
    r += whole(pos.sats) + ", ";
    r += whole(pos.ant_current) + ", ";
    r += whole(pos.propag_time);
    if (pos.kind != FrameKind::ecef_pos_velocity &&
        pos.kind != FrameKind::ecef_pos_velocity_status) {
        return r;
    }
    // The blank before the comma is part of the established file format.
    r += " ," + fixed(pos.vx, 8, 3) + ", ";
    r += fixed(pos.vy, 8, 3) + ", ";
    r += fixed(pos.vz, 8, 3) + ", ";
    r += fixed(pos.gdop, 5, 2) + ", ";
    r += fixed(pos.rx_i, 4, 1);
    if (pos.kind != FrameKind::ecef_pos_velocity_status) {
        return r;
    }
    r += ",";
    for (const ChannelEntry& c : pos.channels) {
        r += whole(c.prn, 2) + ", ";
        r += fixed(c.cn0, 4, 2) + ", ";
        r += whole(c.pvt ? 1 : 0) + ", ";
        r += whole(c.verif ? 1 : 0) + ", ";
    }
    r += fixed(pos.rx_u, 4, 2) + ", ";
    // Whole degrees, truncated toward zero: -0.5 C is written as 0.
    r += whole(static_cast<int>(pos.rx_temp), 3);
    return r;
}

bool Logging::open(const std::string& fname) {
    if (f_ || fname.empty()) {
        return false;
    }
    ff_.clear();
    ff_.open(std::filesystem::u8path(fname), std::ios::out | std::ios::trunc);
    if (!ff_.is_open()) {
        ff_.clear();
        return false;
    }
    f_ = true;
    write_failed_ = false;
    fname_ = fname;
    return true;
}

void Logging::close() {
    if (!f_) {
        return;
    }
    f_ = false;
    ff_.close();
    ff_.clear();
    fname_.clear();
}

bool Logging::write(const std::string& s) {
    if (!f_) {
        return true;
    }
    ff_ << s;
    ff_.flush();
    write_failed_ = !ff_;
    // A failed write leaves the stream in error; clear it so that the next
    // record gets its own attempt once space is back.
    ff_.clear();
    return !write_failed_;
}

}  // namespace kestrin
