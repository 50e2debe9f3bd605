#pragma once
// Where every field of the receiver's binary frames lies: its offset from the
// sync byte, its width, whether it is signed and how many steps of it make one
// engineering unit. The decoder reads frames with this table and the
// simulator writes them with it, so a field moves or changes its scale here
// and nowhere else. Multi-byte fields are little-endian, signed ones two's
// complement.
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kestrin::wire {

struct Field {
    std::size_t at;  // offset from the sync byte
    int width;       // bytes
    bool is_signed;  // two's complement
    double steps;    // steps per engineering unit: value = raw / steps
};

// Frame length bytes, which are also the frame kinds.
constexpr std::uint8_t error_report_length = 4;
constexpr std::uint8_t settings_report_length = 12;
constexpr std::uint8_t llh_pos_length = 23;
constexpr std::uint8_t ecef_pos_length = 24;
constexpr std::uint8_t ecef_pos_velocity_length = 35;
constexpr std::uint8_t ecef_pos_velocity_status_length = 67;

// Error report.
constexpr Field error_code{2, 1, false, 1};

// Settings report.
constexpr std::size_t serial_at = 2;  // four characters, one byte each
constexpr std::size_t serial_width = 4;
constexpr Field model{6, 1, false, 1};
constexpr Field message{7, 1, false, 1};  // UART 2 message code
constexpr Field period{8, 2, false, 1};   // s
constexpr Field antenna{10, 1, false, 1};

// Time block of every position frame: a 46-bit time of week in units of
// 2^-26 s in bytes 2..6 and bits 5..0 of byte 7; the 10-bit week number in
// bits 7..6 of byte 7 (its bits 9..8) and byte 8.
constexpr std::size_t tow_at = 2;
constexpr int tow_bits = 46;
constexpr double tow_steps = 67108864.0;  // 2^26
constexpr std::size_t wn_high_at = 7;
constexpr std::size_t wn_low_at = 8;
constexpr int wn_max = 1023;

// LLH_POS.
constexpr Field llh_lat{9, 4, true, 8388608.0};   // deg, 2^-23
constexpr Field llh_lon{13, 4, true, 8388608.0};  // deg, 2^-23
constexpr Field llh_h{17, 3, false, 4.0};         // m; the height has no sign
constexpr Field llh_pdop{20, 1, false, 4.0};
constexpr Field llh_status{21, 1, false, 1};

// The three ECEF kinds; each longer kind is the shorter one with a block
// appended.
constexpr Field ecef_x{9, 4, true, 256.0};  // m
constexpr Field ecef_y{13, 4, true, 256.0};
constexpr Field ecef_z{17, 4, true, 256.0};
constexpr Field ecef_pdop{21, 1, false, 4.0};
constexpr Field ecef_status{22, 1, false, 1};
constexpr Field vx{23, 3, true, 512.0};  // m/s
constexpr Field vy{26, 3, true, 512.0};
constexpr Field vz{29, 3, true, 512.0};
constexpr Field gdop{32, 1, false, 4.0};
constexpr Field rx_i{33, 1, false, 1};   // mA
constexpr int channel_count = 15;        // tracking channels reported
constexpr std::size_t channels_at = 34;  // one entry per channel: PRN, then C/N0 and flags
constexpr std::size_t channel_width = 2;
constexpr Field rx_u{64, 1, false, 50.0};   // V
constexpr Field rx_temp{65, 1, true, 2.0};  // deg C

// Second byte of a channel entry.
constexpr std::uint8_t cn0_mask = 0x3F;
constexpr std::uint8_t pvt_bit = 0x40;
constexpr std::uint8_t verif_bit = 0x80;

// Status byte of the position kinds.
constexpr std::uint8_t sats_mask = 0x0F;
constexpr std::uint8_t verified_bit = 0x10;
constexpr std::uint8_t ant_current_bit = 0x20;
constexpr int propag_time_shift = 6;

// Unsigned little-endian integer of `bytes` bytes at p.
inline std::uint64_t unsigned_le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The field's integer as sent. Two's complement is undone by arithmetic, not
// by how the compiler converts out-of-range unsigned values.
inline std::int64_t raw(const std::uint8_t* frame, const Field& f) {
    const std::uint64_t u = unsigned_le(frame + f.at, f.width);
    if (!f.is_signed) {
        return static_cast<std::int64_t>(u);
    }
    const std::uint64_t sign = std::uint64_t{1} << (8 * f.width - 1);
    return (u & sign) ? static_cast<std::int64_t>(u) - static_cast<std::int64_t>(sign << 1)
                      : static_cast<std::int64_t>(u);
}

// The field in its engineering unit.
inline double value(const std::uint8_t* frame, const Field& f) {
    return static_cast<double>(raw(frame, f)) / f.steps;
}

// The smallest and largest integer the field can carry.
constexpr std::int64_t lowest(const Field& f) {
    return f.is_signed ? -(std::int64_t{1} << (8 * f.width - 1)) : 0;
}
constexpr std::int64_t highest(const Field& f) {
    return f.is_signed ? (std::int64_t{1} << (8 * f.width - 1)) - 1
                       : (std::int64_t{1} << (8 * f.width)) - 1;
}

// The nearest whole number of steps to v, held within [lo, hi]; NaN gives lo.
inline std::int64_t steps_of(double v, double steps, std::int64_t lo, std::int64_t hi) {
    const double scaled = std::round(v * steps);
    if (!(scaled > static_cast<double>(lo))) {
        return lo;
    }
    if (scaled >= static_cast<double>(hi)) {
        return hi;
    }
    return static_cast<std::int64_t>(scaled);
}

// The integer that carries v in the field: rounded to the nearest step and
// held at the field's limits.
inline std::int64_t steps_of(double v, const Field& f) {
    return steps_of(v, f.steps, lowest(f), highest(f));
}

// Writes the low bytes of r into the field, least significant first.
inline void put(std::uint8_t* frame, const Field& f, std::int64_t r) {
    const auto u = static_cast<std::uint64_t>(r);
    for (int i = 0; i < f.width; ++i) {
        frame[f.at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
    }
}

}  // namespace kestrin::wire
