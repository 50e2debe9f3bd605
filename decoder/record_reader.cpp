/*
 * Turns one line of a decoder log back into a PositionFrame. The number of cells picks the layout,
 * and a cursor then takes the cells strictly from left to right, so the order of the reads in
 * read_measurement_record() is the record format itself. The first bad cell leaves its message in
 * the caller's error string, and that string being empty is what counts as success; reading runs
 * on after a failure and the frame is dropped at the end. A 10-value record needs a look ahead at
 * its position cells, because they decide between degrees and metres.
 */
#include "decoder/record_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/csv_cells.h"
#include "decoder/wgs84.h"

namespace kestrin {

namespace {

// Reads the values of one record in order, remembering the first problem.
class ValueCursor {
  public:
    ValueCursor(const std::vector<std::string_view>& values, std::string& error)
        : values_(values), error_(error) {}

    // The whole cell must be a number: from_chars stops at the first character it can't use, so
    // "12x" is refused because the end pointer falls short of the cell's end. After a failure the
    // return value means nothing; only ok() tells.
    double number(const char* what, double lo, double hi) {
        const std::string_view v = next();
        double x = 0;
        const auto res = std::from_chars(v.data(), v.data() + v.size(), x);
        if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size()) {
            fail(what, "is not a number");
        } else if (!(x >= lo && x <= hi)) {
            // NaN lands here too: from_chars accepts "nan", both comparisons are false for it, and
            // the negation turns that into a refusal.
            fail(what, "is out of range");
        }
        return x;
    }

    // Parsed as a double, so "5.0" passes as 5 and "5.5" is refused. Once a problem is recorded,
    // even by an earlier cell, the result is 0, which keeps the cast to values inside lo..hi.
    int whole(const char* what, int lo, int hi) {
        const double x = number(what, lo, hi);
        if (ok() && x != std::floor(x)) {
            fail(what, "is not a whole number");
        }
        return ok() ? static_cast<int>(x) : 0;
    }

    bool ok() const { return error_.empty(); }

  private:
    // Has no bounds check, so the cell count must be settled before the first read. The index has
    // already moved on when fail() uses it, which makes the messages count from 1.
    std::string_view next() { return values_[index_++]; }

    void fail(const char* what, const char* why) {
        if (ok()) {
            error_ = "value " + std::to_string(index_) + " (" + what + ") " + why;
        }
    }

    const std::vector<std::string_view>& values_;
    std::string& error_;
    std::size_t index_ = 0;
};

std::int32_t raw_of(double value, double scale) {
    return static_cast<std::int32_t>(std::llround(value * scale));
}

// The ranges of LLH_POS's latitude, longitude and height: the frame's
// longitude field spans +-256 degrees (a log written before longitudes were
// brought to +-180 holds such values), its height is an unsigned count of
// 1/4 m.
bool fits_llh(double lat, double lon, double h) {
    // 4194303.75 is 16777215 quarter metres, the largest 24-bit count.
    return std::fabs(lat) <= 90 && std::fabs(lon) <= 256 && h >= 0 && h <= 4194303.75;
}

// The kind of a 10-value record from its position values (3 to 5): unknown
// when they are all zero (no position) or not all numbers (the record is
// refused below anyway).
FrameKind ten_value_kind(const std::vector<std::string_view>& values) {
    // Peeks at cells 3 to 5 without moving the cursor. 48.1, 11.5, 520 gives llh_pos; 4177000,
    // 855000, 4728000 gives ecef_pos, since 4177000 can't be a latitude.
    double v[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const std::string_view s = values[static_cast<std::size_t>(2 + i)];
        const auto res = std::from_chars(s.data(), s.data() + s.size(), v[i]);
        if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size()) {
            return FrameKind::unknown;
        }
    }
    if (v[0] == 0 && v[1] == 0 && v[2] == 0) {
        return FrameKind::unknown;
    }
    return fits_llh(v[0], v[1], v[2]) ? FrameKind::llh_pos : FrameKind::ecef_pos;
}

}  // namespace

std::optional<PositionFrame> read_measurement_record(std::string_view line, std::string& error) {
    error.clear();
    // Left in place, the CR would make the last cell fail as not a number.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const std::vector<std::string_view> values = csv_cells(line);
    PositionFrame p;
    switch (values.size()) {
        case 10:
            p.kind = FrameKind::unknown;  // LLH_POS or ECEF_POS, told apart below
            break;
        case 15:
            p.kind = FrameKind::ecef_pos_velocity;
            break;
        case 77:
            p.kind = FrameKind::ecef_pos_velocity_status;
            break;
        default:
            error = "has " + std::to_string(values.size()) +
                    " values; a measurement record has 10, 15 or 77";
            return std::nullopt;
    }
    ValueCursor in(values, error);
    p.tow = in.number("time of week", 0, 1048576);
    p.wn = in.whole("week number", 0, 1023);
    if (p.kind == FrameKind::unknown) {
        p.kind = ten_value_kind(values);
    }
    const bool llh = p.kind == FrameKind::llh_pos || p.kind == FrameKind::unknown;
    constexpr double metres = 8388608.0;  // a signed 32-bit count of 1/256 m
    const double v0 = in.number(llh ? "latitude" : "x", -metres, metres);
    const double v1 = in.number(llh ? "longitude" : "y", -metres, metres);
    const double v2 = in.number(llh ? "height" : "z", -metres, metres);
    if (p.kind == FrameKind::llh_pos) {
        p.lat = v0;
        p.lon = normal_longitude(v1);
        p.h = v2;
        p.raw_pos[0] = raw_of(p.lat, 8388608.0);
        p.raw_pos[1] = raw_of(p.lon, 8388608.0);
        p.raw_pos[2] = raw_of(p.h, 4.0);
    } else {
        p.x = v0;
        p.y = v1;
        p.z = v2;
        p.raw_pos[0] = raw_of(p.x, 256.0);
        p.raw_pos[1] = raw_of(p.y, 256.0);
        p.raw_pos[2] = raw_of(p.z, 256.0);
    }
    p.pdop = in.number("PDOP", 0, 63.75);
    // Quarter steps: 2.25 becomes 9, and the limit 63.75 becomes 255, the most a byte holds.
    p.pdop_raw = static_cast<std::uint8_t>(std::lround(p.pdop * 4));
    p.pos_stat = in.whole("position state", 0, 3);
    p.sats = in.whole("satellites", 0, 15);
    p.ant_current = in.whole("antenna current", 0, 1) == 1;
    p.propag_time = in.whole("propagation time", 0, 3);
    // Bits 0-3 hold the satellites, bit 4 state 3, bit 5 the antenna current, bits 6-7 the
    // propagation class: 8 satellites, state 3, current 1, class 1 give 8 + 16 + 32 + 64 = 120.
    p.status = static_cast<std::uint8_t>(p.sats | (p.pos_stat == 3 ? 0x10 : 0) |
                                         (p.ant_current << 5) | (p.propag_time << 6));
    if (p.kind == FrameKind::ecef_pos_velocity || p.kind == FrameKind::ecef_pos_velocity_status) {
        constexpr double limit = 16384.0;  // a signed 24-bit count of 1/512 m/s
        p.vx = in.number("vx", -limit, limit);
        p.vy = in.number("vy", -limit, limit);
        p.vz = in.number("vz", -limit, limit);
        p.gdop = in.number("GDOP", 0, 63.75);
        p.rx_i = in.whole("supply current", 0, 255);
    }
    if (p.kind == FrameKind::ecef_pos_velocity_status) {
        for (ChannelEntry& c : p.channels) {
            c.prn = static_cast<std::uint8_t>(in.whole("PRN", 0, 255));
            c.cn0 = static_cast<std::uint8_t>(in.whole("C/N0", 0, 63));
            c.pvt = in.whole("pvt flag", 0, 1) != 0;
            c.verif = in.whole("verif flag", 0, 1) != 0;
        }
        p.rx_u = in.number("supply voltage", 0, 5.1);
        p.rx_temp = in.whole("temperature", -64, 63);
    }
    if (!in.ok()) {
        return std::nullopt;
    }
    return p;
}

}  // namespace kestrin
