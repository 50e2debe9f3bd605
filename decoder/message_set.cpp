/*
 * Turns one complete frame into typed values, and the codes in it into display text. The length
 * byte m[1] alone selects the kind, through the frame_kinds table; the public decoders compare it
 * with n before they read fields at the places frame_layout.h gives. decode_position runs the
 * block decoders of the kind one after another on a single PositionFrame, and a position block
 * stores its raw integers before the status is judged from them. Nothing is kept between calls.
 */
#include "decoder/message_set.h"

#include <iterator>

#include "common/hex_text.h"
#include "decoder/frame_layout.h"

namespace kestrin {

namespace {

constexpr const char* error_names[] = {
    "",           "RTOS_ERROR",        "FRONT_END_ERROR", "FPGA_CFG_ERROR", "FPGA_COMM_ERROR",
    "MRAM_ERROR", "SPEED_LIMIT_ERROR",
};
// The header publishes the number of named codes; adding or removing a name without changing it
// there stops the build.
static_assert(std::size(error_names) == error_codes_named);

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

// The index works as two bits, bit 0 for the voltage and bit 1 for the LNA: state 2 is voltage OFF
// with LNA 2.
constexpr const char* antenna_texts[] = {
    "Antenna Voltage: OFF, LNA 1",
    "Antenna Voltage: ON,  LNA 1",
    "Antenna Voltage: OFF, LNA 2",
    "Antenna Voltage: ON,  LNA 2",
};

// Indexed by the result of position_state, so the order here and the numbers there must change
// together.
constexpr const char* pos_stat_names[] = {
    "No pos",
    "Propag pos",
    "GPS pos",
    "Verif GPS pos",
};

// Indexed by the value decode_pdop_and_status shifts down from the top of the status byte.
constexpr const char* propag_time_names[] = {
    "<60",
    "<150",
    "<600",
    ">=600",
};

// N is deduced from the table, so the bound follows when entries are added. With the seven error
// names, code 6 gives SPEED_LIMIT_ERROR and code 7 the empty string.
template <std::size_t N>
std::string lookup(const char* const (&table)[N], unsigned code) {
    return code < N ? table[code] : "";
}

template <std::size_t N>
std::string lookup(const char* const (&table)[N], int code) {
    return code >= 0 ? lookup(table, static_cast<unsigned>(code)) : "";
}

// n is tested first because m[1] is read next. For a known kind, true means that n is exactly that
// kind's length in frame_kinds, so the decoders read their fields without further bounds checks.
bool is_kind(const std::uint8_t* m, std::size_t n, FrameKind kind) {
    return n >= 2 && m[1] == n && frame_kind(m[1]) == kind;
}

// The order of the tests is their precedence: three raw zeros give 0 whatever PDOP and the
// verified bit say, then a zero PDOP gives 1, and only then does the bit choose between 2 and 3.
// Raw (0, 0, 5) with pdop_raw 8 and the bit clear gives 2.
int position_state(const PositionFrame& p) {
    if (p.raw_pos[0] == 0 && p.raw_pos[1] == 0 && p.raw_pos[2] == 0) {
        return 0;
    }
    if (p.pdop_raw == 0) {
        return 1;
    }
    return (p.status & wire::verified_bit) ? 3 : 2;
}

// Block decoders of the position kinds; m is a whole frame of a kind that
// carries the block. Offsets, widths and scales: frame_layout.h.

// 46 bits of time of week fit a double exactly; the top two bits of byte 7
// belong to the week number.
void decode_time(const std::uint8_t* m, PositionFrame& p) {
    // Five bytes give bits 0 to 39, and the low six bits of the shared byte become bits 40 to 45.
    // That byte is widened to 64 bits first, since a 32-bit value can't be shifted by 40.
    const std::uint64_t tow_raw =
        wire::unsigned_le(m + wire::tow_at, 5) | (std::uint64_t{m[wire::wn_high_at] & 0x3Fu} << 40);
    p.tow = static_cast<double>(tow_raw) / wire::tow_steps;
    // The two high bits count 256s, so the week runs from 0 to 1023: a low byte of 10 with high
    // bits of 2 gives 522.
    p.wn = m[wire::wn_low_at] + 256 * (m[wire::wn_high_at] >> 6);
}

// PDOP and the status byte, after the position: the position state test
// looks at the raw position integers.
void decode_pdop_and_status(const std::uint8_t* m, const wire::Field& pdop,
                            const wire::Field& status, PositionFrame& p) {
    p.pdop_raw = static_cast<std::uint8_t>(wire::raw(m, pdop));
    p.pdop = wire::value(m, pdop);
    p.status = static_cast<std::uint8_t>(wire::raw(m, status));
    // pdop_raw and status must be set by now. With pdop_raw still at its default 0, a frame with a
    // nonzero position would come out as propagated.
    p.pos_stat = position_state(p);
    p.sats = p.status & wire::sats_mask;
    p.ant_current = (p.status & wire::ant_current_bit) != 0;
    p.propag_time = p.status >> wire::propag_time_shift;
}

void decode_llh(const std::uint8_t* m, PositionFrame& p) {
    p.raw_pos[0] = static_cast<std::int32_t>(wire::raw(m, wire::llh_lat));
    p.raw_pos[1] = static_cast<std::int32_t>(wire::raw(m, wire::llh_lon));
    p.raw_pos[2] = static_cast<std::int32_t>(wire::raw(m, wire::llh_h));
    p.lat = wire::value(m, wire::llh_lat);
    p.lon = wire::value(m, wire::llh_lon);
    p.h = wire::value(m, wire::llh_h);
    decode_pdop_and_status(m, wire::llh_pdop, wire::llh_status, p);
}

void decode_ecef(const std::uint8_t* m, PositionFrame& p) {
    p.raw_pos[0] = static_cast<std::int32_t>(wire::raw(m, wire::ecef_x));
    p.raw_pos[1] = static_cast<std::int32_t>(wire::raw(m, wire::ecef_y));
    p.raw_pos[2] = static_cast<std::int32_t>(wire::raw(m, wire::ecef_z));
    p.x = wire::value(m, wire::ecef_x);
    p.y = wire::value(m, wire::ecef_y);
    p.z = wire::value(m, wire::ecef_z);
    decode_pdop_and_status(m, wire::ecef_pdop, wire::ecef_status, p);
}

void decode_velocity(const std::uint8_t* m, PositionFrame& p) {
    p.vx = wire::value(m, wire::vx);
    p.vy = wire::value(m, wire::vy);
    p.vz = wire::value(m, wire::vz);
    p.gdop = wire::value(m, wire::gdop);
    p.rx_i = static_cast<int>(wire::raw(m, wire::rx_i));
}

void decode_channels_and_supply(const std::uint8_t* m, PositionFrame& p) {
    for (std::size_t k = 0; k < p.channels.size(); ++k) {
        // Entries with PRN 0 are stored too, so the index k stays the entry's place in the frame.
        const std::uint8_t* entry = m + wire::channels_at + wire::channel_width * k;
        ChannelEntry& c = p.channels[k];
        c.prn = entry[0];
        c.cn0 = static_cast<std::uint8_t>(entry[1] & wire::cn0_mask);
        c.pvt = (entry[1] & wire::pvt_bit) != 0;
        c.verif = (entry[1] & wire::verif_bit) != 0;
    }
    p.rx_u = wire::value(m, wire::rx_u);
    p.rx_temp = wire::value(m, wire::rx_temp);
}

// Writes one to three bytes, enough up to U+FFFF; there is no four-byte form, so higher code
// points must not be passed. U+00E9 becomes C3 A9, and U+2400 becomes E2 90 80.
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

}  // namespace

// The length is the only key, so the lengths in frame_kinds must differ; of two equal ones the
// first entry would win.
FrameKind frame_kind(std::uint8_t length_byte) {
    for (const FrameKindEntry& e : frame_kinds) {
        if (e.length == length_byte) {
            return e.kind;
        }
    }
    return FrameKind::unknown;
}

// FrameKind::unknown has no table entry and so reaches the final return. The result points to a
// string literal, which the caller must not free.
const char* frame_kind_name(FrameKind kind) {
    for (const FrameKindEntry& e : frame_kinds) {
        if (e.kind == kind) {
            return e.name;
        }
    }
    return "unknown";
}

// Code 0 and the codes from 7 up both give an empty string, so a caller that must tell them apart
// has to look at the code.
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
    e.code = static_cast<std::uint8_t>(wire::raw(m, wire::error_code));
    return e;
}

std::optional<SettingsReport> decode_settings_report(const std::uint8_t* m, std::size_t n) {
    if (!is_kind(m, n, FrameKind::settings_report)) {
        return std::nullopt;
    }
    SettingsReport r;
    // r.serial holds four bytes, so wire::serial_width must not exceed 4.
    for (std::size_t i = 0; i < wire::serial_width; ++i) {
        r.serial[i] = m[wire::serial_at + i];
    }
    // Codes are stored as sent, even those outside the name tables; the name functions answer
    // these with an empty string.
    r.model = static_cast<std::uint8_t>(wire::raw(m, wire::model));
    r.message = static_cast<std::uint8_t>(wire::raw(m, wire::message));
    r.period = static_cast<std::uint16_t>(wire::raw(m, wire::period));
    r.antenna = static_cast<std::uint8_t>(wire::raw(m, wire::antenna));
    return r;
}

std::optional<PositionFrame> decode_position(const std::uint8_t* m, std::size_t n) {
    // is_kind tests for a single kind; here four are accepted, so only the length is checked and
    // the switch sorts out the rest.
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
        // Error and settings frames end here as well as unknown lengths.
        default:
            return std::nullopt;
    }
    return p;
}

// The text can be longer than four bytes: 41 00 7F 85 gives "A", U+2400, U+2421 and the four
// characters "\x85".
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
