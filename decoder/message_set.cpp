#include "message_set.h"

#include <cmath>

#include "hex_text.h"
#include "measurement_log.h"
#include "number_text.h"

namespace kestrin {

namespace {

constexpr const char* error_names[] = {
    "",           "RTOS_ERROR",        "FRONT_END_ERROR", "FPGA_CFG_ERROR", "FPGA_COMM_ERROR",
    "MRAM_ERROR", "SPEED_LIMIT_ERROR",
};

// Code 0 names no model: it is shown as the bare number.
constexpr const char* model_names[] = {
    "",
    "Engineering Model",
    "Orbital Simulation",
    "Flight Model",
};

constexpr const char* com2_message_names[] = {
    "Non",
    "LLH Position",
    "ECEF Position",
    "ECEF Position & Velocity",
    "ECEF Position & Velocity & Status",
};

constexpr const char* antenna_texts[] = {
    "Antenna Voltage: OFF, LNA 1",
    "Antenna Voltage: ON,  LNA 1",
    "Antenna Voltage: OFF, LNA 2",
    "Antenna Voltage: ON,  LNA 2",
};

constexpr const char* pos_stat_names[] = {
    "No pos",
    "Propag pos",
    "GPS pos",
    "Verif GPS pos",
};

constexpr const char* propag_time_names[] = {
    "<60",
    "<150",
    "<600",
    ">=600",
};

// Indexed by bits 7 (verif) and 6 (pvt) of a channel's second byte.
constexpr const char* channel_colours[] = {"blue", "yellow", "cyan", "green"};

template <std::size_t N>
std::string lookup(const char* const (&table)[N], unsigned code) {
    return code < N ? table[code] : "";
}

template <std::size_t N>
std::string lookup(const char* const (&table)[N], int code) {
    return code >= 0 ? lookup(table, static_cast<unsigned>(code)) : "";
}

// Field offsets from the sync byte. The ECEF kinds share one layout and the
// longer kinds extend the shorter ones.
constexpr std::size_t at_tow = 2;
constexpr std::size_t at_wn_high = 7;
constexpr std::size_t at_wn_low = 8;
constexpr std::size_t at_pos = 9;  // three fields, 4 bytes apart
constexpr std::size_t at_llh_pdop = 20;
constexpr std::size_t at_llh_status = 21;
constexpr std::size_t at_ecef_pdop = 21;
constexpr std::size_t at_ecef_status = 22;
constexpr std::size_t at_velocity = 23;  // three fields, 3 bytes apart
constexpr std::size_t at_gdop = 32;
constexpr std::size_t at_rx_i = 33;
constexpr std::size_t at_channels = 34;  // 15 entries of 2 bytes
constexpr std::size_t at_rx_u = 64;
constexpr std::size_t at_rx_temp = 65;

constexpr std::size_t at_serial = 2;
constexpr std::size_t at_model = 6;
constexpr std::size_t at_message = 7;
constexpr std::size_t at_period = 8;
constexpr std::size_t at_antenna = 10;

std::uint64_t unsigned_le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Two's complement of the given width, without relying on how the compiler
// converts out-of-range unsigned values.
std::int32_t signed_le(const std::uint8_t* p, int bytes) {
    const std::uint64_t u = unsigned_le(p, bytes);
    const std::uint64_t sign = std::uint64_t{1} << (8 * bytes - 1);
    const std::int64_t v = (u & sign)
                               ? static_cast<std::int64_t>(u) - static_cast<std::int64_t>(sign << 1)
                               : static_cast<std::int64_t>(u);
    return static_cast<std::int32_t>(v);
}

bool is_kind(const std::uint8_t* m, std::size_t n, FrameKind kind) {
    return n >= 2 && m[1] == n && frame_kind(m[1]) == kind;
}

int position_state(const PositionFrame& p) {
    if (p.raw_pos[0] == 0 && p.raw_pos[1] == 0 && p.raw_pos[2] == 0) {
        return 0;
    }
    if (p.pdop_raw == 0) {
        return 1;
    }
    return (p.status & 0x10) ? 3 : 2;
}

// Block decoders of the position kinds; m is a whole frame of a kind that
// carries the block.

// 46-bit time of week in units of 2^-26 s; the top two bits of byte 7
// belong to the week number. 46 bits fit a double exactly.
void decode_time(const std::uint8_t* m, PositionFrame& p) {
    const std::uint64_t tow_raw =
        unsigned_le(m + at_tow, 5) | (std::uint64_t{m[at_wn_high] & 0x3Fu} << 40);
    p.tow = std::ldexp(static_cast<double>(tow_raw), -26);
    p.wn = m[at_wn_low] + 256 * (m[at_wn_high] >> 6);
}

// PDOP and the status byte, after the position: the position state test
// looks at the raw position integers.
void decode_pdop_and_status(std::uint8_t pdop_raw, std::uint8_t status, PositionFrame& p) {
    p.pdop_raw = pdop_raw;
    p.pdop = pdop_raw / 4.0;
    p.status = status;
    p.pos_stat = position_state(p);
    p.sats = status & 0x0F;
    p.ant_current = (status >> 5) & 1;
    p.propag_time = status >> 6;
}

void decode_llh(const std::uint8_t* m, PositionFrame& p) {
    p.raw_pos[0] = signed_le(m + at_pos, 4);
    p.raw_pos[1] = signed_le(m + at_pos + 4, 4);
    // Height has no sign: 24 bits of quarter metres.
    p.raw_pos[2] = static_cast<std::int32_t>(unsigned_le(m + at_pos + 8, 3));
    p.lat = std::ldexp(static_cast<double>(p.raw_pos[0]), -23);
    p.lon = std::ldexp(static_cast<double>(p.raw_pos[1]), -23);
    p.h = p.raw_pos[2] / 4.0;
    decode_pdop_and_status(m[at_llh_pdop], m[at_llh_status], p);
}

void decode_ecef(const std::uint8_t* m, PositionFrame& p) {
    for (std::size_t i = 0; i < 3; ++i) {
        p.raw_pos[i] = signed_le(m + at_pos + 4 * i, 4);
    }
    p.x = p.raw_pos[0] / 256.0;
    p.y = p.raw_pos[1] / 256.0;
    p.z = p.raw_pos[2] / 256.0;
    decode_pdop_and_status(m[at_ecef_pdop], m[at_ecef_status], p);
}

void decode_velocity(const std::uint8_t* m, PositionFrame& p) {
    p.vx = signed_le(m + at_velocity, 3) / 512.0;
    p.vy = signed_le(m + at_velocity + 3, 3) / 512.0;
    p.vz = signed_le(m + at_velocity + 6, 3) / 512.0;
    p.gdop = m[at_gdop] / 4.0;
    p.rx_i = m[at_rx_i];
}

void decode_channels_and_supply(const std::uint8_t* m, PositionFrame& p) {
    for (std::size_t k = 0; k < p.channels.size(); ++k) {
        const std::uint8_t e = m[at_channels + 2 * k + 1];
        ChannelEntry& c = p.channels[k];
        c.prn = m[at_channels + 2 * k];
        c.cn0 = static_cast<std::uint8_t>(e & 0x3F);
        c.pvt = (e & 0x40) != 0;
        c.verif = (e & 0x80) != 0;
    }
    p.rx_u = m[at_rx_u] / 50.0;
    p.rx_temp = signed_le(m + at_rx_temp, 1) / 2.0;
}

void append_utf8(std::string& out, unsigned code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// show_frame without a copy of the record: true when d.log_msg got one.
bool show_any_frame(const std::uint8_t* m, std::size_t n, DecoderDisplay& d) {
    if (n < 2) {
        return false;
    }
    switch (frame_kind(m[1])) {
        case FrameKind::error_report:
            if (const auto e = decode_error_report(m, n)) {
                show_error(*e, d);
            }
            return false;
        case FrameKind::settings_report:
            if (const auto r = decode_settings_report(m, n)) {
                show_settings(*r, d);
            }
            return false;
        case FrameKind::unknown:
            return false;
        default:
            break;
    }
    const auto p = decode_position(m, n);
    if (!p) {
        return false;
    }
    show_position(*p, d);
    d.log_msg = measurement_record(*p);
    return true;
}

}  // namespace

void show_error(const ErrorReport& e, DecoderDisplay& d) {
    d.error3 = d.error2;
    d.error2 = d.error1;
    constexpr unsigned named = sizeof error_names / sizeof error_names[0];
    d.error1 = whole(e.code);
    if (e.code < named) {
        d.error1 += ": " + error_name(e.code);
    }
}

void show_settings(const SettingsReport& r, DecoderDisplay& d) {
    d.sn_status = "Serial Number:      SN" + serial_text(r.serial) + ",  Model: " + whole(r.model);
    const std::string model = model_name(r.model);
    if (!model.empty()) {
        d.sn_status += " - " + model;
    }
    const std::string message = com2_message_name(r.message);
    d.message_status = "Uart2 Message:    " + whole(r.message);
    if (!message.empty()) {
        d.message_status += " - " + message + ", Period: " + whole(r.period) + " s";
    } else {
        d.message_status += ", Perion: " + whole(r.period) + " s";
    }
    d.antenna_status = antenna_text(r.antenna);
}

namespace {

void show_status_byte(const PositionFrame& p, DecoderDisplay& d) {
    d.d_poss = "PVT Stat: " + pos_stat_name(p.pos_stat);
    d.d_pvtsat = "PVT Sat: " + whole(p.sats);
    d.d_apowered = p.ant_current ? "Ant current:  Yes" : "Ant current: No";
    d.d_propagt = "Propag. time: " + propag_time_name(p.propag_time);
}

void show_channels(const PositionFrame& p, DecoderDisplay& d) {
    for (int k = 0; k < channel_count; ++k) {
        const ChannelEntry& e = p.channels[static_cast<std::size_t>(k)];
        ChannelView& v = d.channels[static_cast<std::size_t>(k)];
        v.x0 = chart_p + k * chart_s;
        v.x1 = v.x0 + chart_w;
        v.y0 = chart_baseline - e.cn0;
        v.y1 = chart_baseline;
        v.prn = whole(e.prn);
        v.cn0 = whole(e.cn0);
        v.colour = channel_colours[(e.verif ? 2 : 0) + (e.pvt ? 1 : 0)];
    }
}

}  // namespace

void show_position(const PositionFrame& p, DecoderDisplay& d) {
    d.d_tow = "Time of Week: " + fixed(p.tow, 17, 9) + " s";
    d.d_wn = "Week Numbe: " + whole(p.wn, 3);
    if (p.kind == FrameKind::llh_pos) {
        d.d_lat = "lat:   " + fixed(p.lat, 13, 8) + " deg";
        d.d_lon = "lon:   " + fixed(p.lon, 13, 8) + " deg";
        d.d_h = "h:   " + fixed(p.h, 12, 7) + " m";
    } else {
        d.d_x = "x:   " + fixed(p.x, 12, 3) + " m";
        d.d_y = "y:   " + fixed(p.y, 12, 3) + " m";
        d.d_z = "z:   " + fixed(p.z, 12, 3) + " m";
    }
    d.d_pdop = "PDOP: " + shortest(p.pdop);
    show_status_byte(p, d);
    if (p.kind == FrameKind::ecef_pos_velocity || p.kind == FrameKind::ecef_pos_velocity_status) {
        d.d_vx = "vx:   " + fixed(p.vx, 8, 3) + " m/s";
        d.d_vy = "vy:   " + fixed(p.vy, 8, 3) + " m/s";
        d.d_vz = "vz:   " + fixed(p.vz, 8, 3) + " m/s";
        d.d_gdop = "GDOP: " + shortest(p.gdop);
        d.d_current = "Supply Current: " + whole(p.rx_i) + " mA";
    }
    if (p.kind == FrameKind::ecef_pos_velocity_status) {
        show_channels(p, d);
        d.d_voltage = "Supply Voltage: " + shortest(p.rx_u) + " V";
        d.d_temp = "Temperature: " + shortest(p.rx_temp) + " C";
    }
}

FrameKind frame_kind(std::uint8_t length_byte) {
    for (const FrameKindEntry& e : frame_kinds) {
        if (e.length == length_byte) {
            return e.kind;
        }
    }
    return FrameKind::unknown;
}

const char* frame_kind_name(FrameKind kind) {
    for (const FrameKindEntry& e : frame_kinds) {
        if (e.kind == kind) {
            return e.name;
        }
    }
    return "unknown";
}

std::string error_name(unsigned code) {
    return lookup(error_names, code);
}
std::string model_name(unsigned code) {
    return lookup(model_names, code);
}
std::string com2_message_name(unsigned code) {
    return lookup(com2_message_names, code);
}
std::string antenna_text(unsigned state) {
    return lookup(antenna_texts, state);
}
std::string pos_stat_name(int pos_stat) {
    return lookup(pos_stat_names, pos_stat);
}
std::string propag_time_name(int propag_time) {
    return lookup(propag_time_names, propag_time);
}

std::optional<ErrorReport> decode_error_report(const std::uint8_t* m, std::size_t n) {
    if (!is_kind(m, n, FrameKind::error_report)) {
        return std::nullopt;
    }
    ErrorReport e;
    e.code = m[2];
    return e;
}

std::optional<SettingsReport> decode_settings_report(const std::uint8_t* m, std::size_t n) {
    if (!is_kind(m, n, FrameKind::settings_report)) {
        return std::nullopt;
    }
    SettingsReport r;
    for (std::size_t i = 0; i < r.serial.size(); ++i) {
        r.serial[i] = m[at_serial + i];
    }
    r.model = m[at_model];
    r.message = m[at_message];
    r.period = static_cast<std::uint16_t>(unsigned_le(m + at_period, 2));
    r.antenna = m[at_antenna];
    return r;
}

std::optional<PositionFrame> decode_position(const std::uint8_t* m, std::size_t n) {
    if (n < 2 || m[1] != n) {
        return std::nullopt;
    }
    PositionFrame p;
    p.kind = frame_kind(m[1]);
    // Each longer ECEF kind is the shorter one with a block appended.
    switch (p.kind) {
        case FrameKind::llh_pos:
            decode_time(m, p);
            decode_llh(m, p);
            break;
        case FrameKind::ecef_pos:
            decode_time(m, p);
            decode_ecef(m, p);
            break;
        case FrameKind::ecef_pos_velocity:
            decode_time(m, p);
            decode_ecef(m, p);
            decode_velocity(m, p);
            break;
        case FrameKind::ecef_pos_velocity_status:
            decode_time(m, p);
            decode_ecef(m, p);
            decode_velocity(m, p);
            decode_channels_and_supply(m, p);
            break;
        default:
            return std::nullopt;
    }
    return p;
}

std::array<ChannelView, channel_count> DecoderDisplay::initial_channels() {
    std::array<ChannelView, channel_count> channels{};
    for (int k = 0; k < channel_count; ++k) {
        ChannelView& v = channels[static_cast<std::size_t>(k)];
        v.x0 = chart_p + k * chart_s;
        v.x1 = v.x0 + chart_w;
        v.y0 = chart_baseline;
        v.y1 = chart_baseline;
    }
    return channels;
}

std::optional<std::string> show_frame(const std::uint8_t* m, std::size_t n, DecoderDisplay& d) {
    if (!show_any_frame(m, n, d)) {
        return std::nullopt;
    }
    return d.log_msg;
}

bool msg_dec(const std::uint8_t* m, std::size_t n, DecoderDisplay& d, Logging& logf) {
    if (!show_any_frame(m, n, d)) {
        return false;
    }
    logf.write(d.log_msg + "\n");
    return true;
}

std::string serial_text(const std::array<std::uint8_t, 4>& serial) {
    std::string out;
    for (const std::uint8_t b : serial) {
        if (b < 0x20) {
            append_utf8(out, 0x2400u + b);  // control pictures: NUL shows as U+2400
        } else if (b == 0x7F) {
            append_utf8(out, 0x2421u);
        } else if (b >= 0x80 && b <= 0x9F) {
            out += "\\x";
            append_hex(out, b);
        } else {
            append_utf8(out, b);  // ISO 8859-1 maps onto U+0000..U+00FF
        }
    }
    return out;
}

}  // namespace kestrin
