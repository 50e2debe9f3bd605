#include "decoder/measurement_log.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "decoder/message_set.h"
#include "decoder/number_text.h"

namespace kestrin {

namespace {

// printf "%<width>.<decimals>f" of a whole number, which has no digits to
// round: its decimal digits, the point and zeros. The record has sixteen
// such fields.
char* put_whole_fixed(char* out, int value, int width, int decimals) {
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    const int digits = static_cast<int>(res.ptr - buf);
    const int len = digits + 1 + decimals;
    if (width > len) {
        std::memset(out, ' ', static_cast<std::size_t>(width - len));
        out += width - len;
    }
    std::memcpy(out, buf, static_cast<std::size_t>(digits));
    out += digits;
    *out++ = '.';
    std::memset(out, '0', static_cast<std::size_t>(decimals));
    return out + decimals;
}

template <std::size_t N>
char* put_text(char* out, const char (&text)[N]) {
    std::memcpy(out, text, N - 1);
    return out + (N - 1);
}

// The bound of measurement_record_max: ten fixed-point fields, seven whole
// numbers (four of them with decimals), fifteen channels of four short
// fields, and the separators.
static_assert(10 * fixed_text_max + 7 * (whole_text_max + 4) + 15 * 32 + 64 <=
                  measurement_record_max,
              "a record may not fit its buffer");

// The reason the system gave for the call that just failed, read at once:
// errno is then cleared, so that no later failure elsewhere (a serial port
// that closes without a reason of its own) can borrow it.
std::string take_errno_reason(const char* otherwise) {
    const int err = errno;
    errno = 0;
    return err != 0 ? std::generic_category().message(err) : std::string(otherwise);
}

}  // namespace

char* put_measurement_record(char* out, const PositionFrame& pos) {
    char* r = out;
    r = put_fixed(r, pos.tow, 17, 9);
    r = put_text(r, ", ");
    r = put_whole(r, pos.wn, 3);
    r = put_text(r, ", ");
    if (pos.kind == FrameKind::llh_pos) {
        r = put_fixed(r, pos.lat, 12, 8);
        r = put_text(r, ", ");
        r = put_fixed(r, pos.lon, 12, 8);
        r = put_text(r, ", ");
        r = put_fixed(r, pos.h, 12, 7);
        r = put_text(r, ", ");
    } else {
        for (const double v : {pos.x, pos.y, pos.z}) {
            r = put_fixed(r, v, 12, 3);
            r = put_text(r, ", ");
        }
    }
    r = put_fixed(r, pos.pdop, 5, 2);
    r = put_text(r, ", ");
    for (const int v : {pos.pos_stat, pos.sats, int{pos.ant_current}}) {
        r = put_whole(r, v);
        r = put_text(r, ", ");
    }
    r = put_whole(r, pos.propag_time);
    if (pos.kind != FrameKind::ecef_pos_velocity &&
        pos.kind != FrameKind::ecef_pos_velocity_status) {
        return r;
    }
    // The blank before the comma is part of the established file format.
    r = put_text(r, " ,");
    for (const double v : {pos.vx, pos.vy, pos.vz}) {
        r = put_fixed(r, v, 8, 3);
        r = put_text(r, ", ");
    }
    r = put_fixed(r, pos.gdop, 5, 2);
    r = put_text(r, ", ");
    r = put_whole_fixed(r, pos.rx_i, 4, 1);
    if (pos.kind != FrameKind::ecef_pos_velocity_status) {
        return r;
    }
    *r++ = ',';
    for (const ChannelEntry& c : pos.channels) {
        r = put_whole(r, c.prn, 2);
        r = put_text(r, ", ");
        r = put_whole_fixed(r, c.cn0, 4, 2);
        r = put_text(r, ", ");
        r = c.pvt ? put_text(r, "1, ") : put_text(r, "0, ");
        r = c.verif ? put_text(r, "1, ") : put_text(r, "0, ");
    }
    r = put_fixed(r, pos.rx_u, 4, 2);
    r = put_text(r, ", ");
    // Whole degrees, truncated toward zero: -0.5 C is written as 0.
    r = put_whole(r, static_cast<int>(pos.rx_temp), 3);
    return r;
}

std::string measurement_record(const PositionFrame& pos) {
    char buf[measurement_record_max];
    return std::string(buf, put_measurement_record(buf, pos));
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
