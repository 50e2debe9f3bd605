/*
 * Reads a decoded frame's JSON object back into typed values, refusing it whole if a needed member
 * is missing, of the wrong type or out of range. bus_frame() finds the kind by name, then fills
 * one of the error, settings or position parts through the small readers. Values are gathered in
 * local structs and copied into the result only once the reads have succeeded, so a caller sees no
 * half-filled part. The receive time is the exception: a frame without it still counts.
 */
#include "tools/kestrin_hub/bus_frame.h"

#include <boost/json/value.hpp>
#include <cmath>
#include <string_view>

#include "tools/kestrin_hub/utc_text.h"

namespace kestrin::hub {

namespace json = boost::json;

namespace {

// Field readers: false when the member is missing or of another type, so
// that a malformed object changes nothing.
bool get(const json::object& o, std::string_view key, double& out) {
    // Whole numbers pass too, since is_number covers the integer kinds of Boost.JSON. out is
    // already written when the finite check fails, so callers must go by the result.
    const json::value* v = o.if_contains(key);
    if (v == nullptr || !(v->is_number())) {
        return false;
    }
    out = v->to_number<double>();
    return std::isfinite(out);
}

// The range is checked on 64 bits before the cast, so with limits 0 to 255 a value of 300 is
// refused, not wrapped to 44. A number held as a double is refused even when whole: 5.0 does not
// pass for 5.
template <typename Int>
bool get_int(const json::object& o, std::string_view key, Int& out, std::int64_t lo,
             std::int64_t hi) {
    const json::value* v = o.if_contains(key);
    if (v == nullptr) {
        return false;
    }
    std::int64_t n = 0;
    if (v->is_int64()) {
        n = v->get_int64();
    } else if (v->is_uint64() && v->get_uint64() <= 0x7fffffffu) {
        n = static_cast<std::int64_t>(v->get_uint64());
    } else {
        return false;
    }
    if (n < lo || n > hi) {
        return false;
    }
    out = static_cast<Int>(n);
    return true;
}

bool get(const json::object& o, std::string_view key, bool& out) {
    const json::value* v = o.if_contains(key);
    if (v == nullptr || !v->is_bool()) {
        return false;
    }
    out = v->get_bool();
    return true;
}

// A name that is not in frame_kinds becomes unknown, which bus_frame() refuses, so a new kind
// needs its table entry before it can get through.
FrameKind kind_named(std::string_view name) {
    for (const FrameKindEntry& e : frame_kinds) {
        if (name == e.name) {
            return e.kind;
        }
    }
    return FrameKind::unknown;
}

// The serial number went out as ISO 8859-1 characters in UTF-8: each code
// point is one byte of the frame.
bool serial_bytes(const json::object& o, std::array<std::uint8_t, 4>& out) {
    const json::value* v = o.if_contains("serial");
    if (v == nullptr || !v->is_string()) {
        return false;
    }
    const json::string& s = v->get_string();
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        unsigned cp = 0;
        if (b < 0x80) {
            cp = b;
            i += 1;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < s.size()) {
            // The two bytes carry 5 and 6 bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9. Longer
            // sequences would stand for code points above 0xFF and are refused.
            cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            i += 2;
        } else {
            return false;
        }
        // Testing n before the write keeps a fifth character out of the four-byte array; the
        // comparison after the loop refuses a shorter serial.
        if (cp > 0xFF || n == out.size()) {
            return false;
        }
        out[n++] = static_cast<std::uint8_t>(cp);
    }
    return n == out.size();
}

// p.kind must be set before the call, as it decides which members are needed. The kinds build on
// each other: common fields and coordinates first, then velocity, then channels and receiver
// values, with a return where a kind has no more. A false result may leave p partly filled.
bool read_position(const json::object& o, PositionFrame& p) {
    bool ok = get(o, "tow_s", p.tow) && get_int(o, "wn", p.wn, 0, 1023) && get(o, "pdop", p.pdop) &&
              get_int(o, "pos_stat", p.pos_stat, 0, 3) && get_int(o, "status", p.status, 0, 255) &&
              get_int(o, "sats", p.sats, 0, 15) && get_int(o, "propag_time", p.propag_time, 0, 3);
    ok = ok && get(o, "ant_current", p.ant_current);
    if (p.kind == FrameKind::llh_pos) {
        ok = ok && get(o, "lat_deg", p.lat) && get(o, "lon_deg", p.lon) && get(o, "h_m", p.h);
    } else {
        ok = ok && get(o, "x_m", p.x) && get(o, "y_m", p.y) && get(o, "z_m", p.z);
    }
    if (!ok ||
        (p.kind != FrameKind::ecef_pos_velocity && p.kind != FrameKind::ecef_pos_velocity_status)) {
        return ok;
    }
    ok = get(o, "vx_mps", p.vx) && get(o, "vy_mps", p.vy) && get(o, "vz_mps", p.vz) &&
         get(o, "gdop", p.gdop) && get_int(o, "rx_i_ma", p.rx_i, 0, 255);
    if (!ok || p.kind != FrameKind::ecef_pos_velocity_status) {
        return ok;
    }
    const json::value* channels = o.if_contains("channels");
    // The count must match exactly, because the loop below indexes the JSON array by the size of
    // p.channels.
    if (channels == nullptr || !channels->is_array() ||
        channels->get_array().size() != p.channels.size()) {
        return false;
    }
    for (std::size_t k = 0; k < p.channels.size(); ++k) {
        const json::value& c = channels->get_array()[k];
        if (!c.is_object()) {
            return false;
        }
        ChannelEntry& e = p.channels[k];
        if (!get_int(c.get_object(), "prn", e.prn, 0, 255) ||
            !get_int(c.get_object(), "cn0_dbhz", e.cn0, 0, 63) ||
            !get(c.get_object(), "pvt", e.pvt) || !get(c.get_object(), "verif", e.verif)) {
            return false;
        }
    }
    return get(o, "rx_u_v", p.rx_u) && get(o, "temp_c", p.rx_temp);
}

}  // namespace

std::optional<BusFrame> bus_frame(const json::object& o) {
    const json::value* kind = o.if_contains("kind");
    if (kind == nullptr || !kind->is_string()) {
        return std::nullopt;
    }
    BusFrame f;
    f.kind = kind_named(kind->get_string());
    // A missing t, or one that is not a string, leaves f.t empty and does not refuse the frame.
    if (const json::value* t = o.if_contains("t"); t != nullptr && t->is_string()) {
        f.t = parse_utc_text(t->get_string());
    }
    switch (f.kind) {
        case FrameKind::error_report: {
            ErrorReport e;
            if (!get_int(o, "error", e.code, 0, 255)) {
                return std::nullopt;
            }
            f.error = e;
            return f;
        }
        case FrameKind::settings_report: {
            SettingsReport r;
            if (!serial_bytes(o, r.serial) || !get_int(o, "model", r.model, 0, 255) ||
                !get_int(o, "message", r.message, 0, 255) ||
                !get_int(o, "period_s", r.period, 0, 65535) ||
                !get_int(o, "antenna", r.antenna, 0, 255)) {
                return std::nullopt;
            }
            f.settings = r;
            return f;
        }
        case FrameKind::unknown:
            return std::nullopt;
        // The kinds left over are treated as position frames.
        default: {
            PositionFrame p;
            p.kind = f.kind;
            if (!read_position(o, p)) {
                return std::nullopt;
            }
            f.position = p;
            return f;
        }
    }
}

}  // namespace kestrin::hub
