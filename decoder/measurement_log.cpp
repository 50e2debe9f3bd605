#include "measurement_log.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "message_set.h"
#include "number_text.h"

namespace kestrin {

namespace {

// printf "%<width>.<decimals>f" of a whole number, which has no digits to
// round: its decimal digits, the point and zeros. Several times faster than
// the general conversion, and the record has sixteen such fields.
void append_whole_fixed(std::string& r, int value, int width, int decimals) {
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    const int len = static_cast<int>(res.ptr - buf) + 1 + decimals;
    if (width > len) {
        r.append(static_cast<std::size_t>(width - len), ' ');
    }
    r.append(buf, static_cast<std::size_t>(res.ptr - buf));
    r += '.';
    r.append(static_cast<std::size_t>(decimals), '0');
}

// The reason the system gave for the call that just failed, read at once:
// errno is then cleared, so that no later failure elsewhere (a serial port
// that closes without a reason of its own) can borrow it.
std::string take_errno_reason(const char* otherwise) {
    const int err = errno;
    errno = 0;
    return err != 0 ? std::generic_category().message(err) : std::string(otherwise);
}

}  // namespace

std::string measurement_record(const PositionFrame& pos) {
    std::string r;
    r.reserve(512);
    append_fixed(r, pos.tow, 17, 9);
    r += ", ";
    append_whole(r, pos.wn, 3);
    r += ", ";
    if (pos.kind == FrameKind::llh_pos) {
        append_fixed(r, pos.lat, 12, 8);
        r += ", ";
        append_fixed(r, pos.lon, 12, 8);
        r += ", ";
        append_fixed(r, pos.h, 12, 7);
        r += ", ";
    } else {
        for (const double v : {pos.x, pos.y, pos.z}) {
            append_fixed(r, v, 12, 3);
            r += ", ";
        }
    }
    append_fixed(r, pos.pdop, 5, 2);
    r += ", ";
    for (const int v : {pos.pos_stat, pos.sats, pos.ant_current}) {
        append_whole(r, v);
        r += ", ";
    }
    append_whole(r, pos.propag_time);
    if (pos.kind != FrameKind::ecef_pos_velocity &&
        pos.kind != FrameKind::ecef_pos_velocity_status) {
        return r;
    }
    // The blank before the comma is part of the established file format.
    r += " ,";
    for (const double v : {pos.vx, pos.vy, pos.vz}) {
        append_fixed(r, v, 8, 3);
        r += ", ";
    }
    append_fixed(r, pos.gdop, 5, 2);
    r += ", ";
    append_whole_fixed(r, pos.rx_i, 4, 1);
    if (pos.kind != FrameKind::ecef_pos_velocity_status) {
        return r;
    }
    r += ",";
    for (const ChannelEntry& c : pos.channels) {
        append_whole(r, c.prn, 2);
        r += ", ";
        append_whole_fixed(r, c.cn0, 4, 2);
        r += ", ";
        r += c.pvt ? "1, " : "0, ";
        r += c.verif ? "1, " : "0, ";
    }
    append_fixed(r, pos.rx_u, 4, 2);
    r += ", ";
    // Whole degrees, truncated toward zero: -0.5 C is written as 0.
    append_whole(r, static_cast<int>(pos.rx_temp), 3);
    return r;
}

bool Logging::open(const std::string& fname) {
    if (f_) {
        error_ = "a log file is already open";
        return false;
    }
    if (fname.empty()) {
        error_ = "no file chosen";
        return false;
    }
    ff_.clear();
    errno = 0;
    ff_.open(std::filesystem::u8path(fname), std::ios::out | std::ios::trunc);
    if (!ff_.is_open()) {
        error_ = take_errno_reason("cannot be opened");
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
    // Closing writes out what is buffered; on a full disk that fails too,
    // and its errno must not stay behind for others to report.
    const int before = errno;
    ff_.close();
    errno = before;
    ff_.clear();
    fname_.clear();
}

bool Logging::write(const std::string& s) {
    if (!f_) {
        return true;
    }
    errno = 0;
    ff_ << s;
    ff_.flush();
    write_failed_ = !ff_;
    if (write_failed_) {
        error_ = take_errno_reason("write failed");
    }
    // A failed write leaves the stream in error; clear it so that the next
    // record gets its own attempt once space is back.
    ff_.clear();
    return !write_failed_;
}

}  // namespace kestrin
