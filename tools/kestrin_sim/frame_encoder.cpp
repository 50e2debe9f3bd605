/*
 * Builds every frame in three steps: begin makes a zeroed buffer with sync and length, the put
 * helpers fill fields at the places the wire table gives, and finish seals it with the CRC. The
 * ECEF encoders share their helpers, so each longer frame repeats the shorter one's fields and
 * adds to them. encode_position chooses among the position encoders by message code. Nothing is
 * kept between calls.
 */
#include "tools/kestrin_sim/frame_encoder.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "decoder/crc8.h"
#include "decoder/frame_layout.h"
#include "decoder/frame_reader.h"

namespace kestrin::sim {

namespace {

// A frame of the given length with its sync and length bytes; the fields
// are written at their places (frame_layout.h), the CRC by finish.
Frame begin(std::uint8_t length) {
    Frame f(length, 0);
    f[0] = kestrin::frame_sync;
    f[1] = length;
    return f;
}

// Has to be the last step: the CRC covers every byte before it, so a field written afterwards
// would leave it wrong.
Frame finish(Frame f) {
    f.back() = kestrin::crc8(f.data(), f.size() - 1);
    return f;
}

void put(Frame& f, const wire::Field& field, double v) {
    wire::put(f.data(), field, wire::steps_of(v, field));
}

// The low 40 bits of the time of week go out least significant byte first. Its next six bits share
// a byte with the top two bits of the week: week 1000 is 0x3E8, so 3 goes into bits 7..6 of that
// byte and 0xE8 into the week's low byte.
void put_time(Frame& f, const Fix& fix) {
    const std::int64_t tow_max = (std::int64_t{1} << wire::tow_bits) - 1;
    const std::int64_t tow = wire::steps_of(fix.tow, wire::tow_steps, 0, tow_max);
    const int wn = std::clamp(fix.wn, 0, wire::wn_max);
    for (std::size_t i = 0; i < 5; ++i) {
        f[wire::tow_at + i] = static_cast<std::uint8_t>(tow >> (8 * i));
    }
    f[wire::wn_high_at] = static_cast<std::uint8_t>(((tow >> 40) & 0x3F) | ((wn >> 8) << 6));
    f[wire::wn_low_at] = static_cast<std::uint8_t>(wn & 0xFF);
}

void put_ecef(Frame& f, const Fix& fix) {
    put(f, wire::ecef_x, fix.x);
    put(f, wire::ecef_y, fix.y);
    put(f, wire::ecef_z, fix.z);
    put(f, wire::ecef_pdop, fix.pdop);
    wire::put(f.data(), wire::ecef_status, status_byte(fix));
}

void put_velocity(Frame& f, const Fix& fix) {
    put(f, wire::vx, fix.vx);
    put(f, wire::vy, fix.vy);
    put(f, wire::vz, fix.vz);
    put(f, wire::gdop, fix.gdop);
    // Written as a whole number without steps_of, so it is clamped here to what one byte holds.
    wire::put(f.data(), wire::rx_i, std::clamp(fix.rx_i, 0, 255));
}

void put_channels_and_supply(Frame& f, const Fix& fix) {
    std::size_t at = wire::channels_at;
    for (const TrackedChannel& c : fix.channels) {
        f[at] = c.prn;
        // The signal strength is limited to its mask before the flags are added, so a large value
        // cannot spill into the pvt and verif bits.
        f[at + 1] = static_cast<std::uint8_t>(std::clamp(c.cn0, 0, int{wire::cn0_mask}) |
                                              (c.pvt ? wire::pvt_bit : 0) |
                                              (c.verif ? wire::verif_bit : 0));
        at += wire::channel_width;
    }
    put(f, wire::rx_u, fix.rx_u);
    put(f, wire::rx_temp, fix.rx_temp);
}

}  // namespace

// With 7 satellites, a verified position, antenna current and propagation class 2 the byte is 0x07
// | 0x10 | 0x20 | 0x80 = 0xB7. Counts above the mask are held at it, so they do not disturb the
// flags.
std::uint8_t status_byte(const Fix& fix) {
    return static_cast<std::uint8_t>(
        std::clamp(fix.sats, 0, int{wire::sats_mask}) | (fix.verified ? wire::verified_bit : 0) |
        (fix.ant_current ? wire::ant_current_bit : 0) |
        (std::clamp(fix.propag_time, 0, 3) << wire::propag_time_shift));
}

Frame encode_error_report(std::uint8_t code) {
    Frame f = begin(error_report_length);
    wire::put(f.data(), wire::error_code, code);
    return finish(std::move(f));
}

Frame encode_settings_report(const std::array<std::uint8_t, 4>& serial, std::uint8_t model,
                             std::uint8_t message, std::uint16_t period, std::uint8_t antenna) {
    Frame f = begin(settings_report_length);
    std::copy(serial.begin(), serial.end(), f.begin() + wire::serial_at);
    wire::put(f.data(), wire::model, model);
    wire::put(f.data(), wire::message, message);
    wire::put(f.data(), wire::period, period);
    wire::put(f.data(), wire::antenna, antenna);
    return finish(std::move(f));
}

Frame encode_llh_pos(const Fix& fix) {
    Frame f = begin(llh_pos_length);
    put_time(f, fix);
    put(f, wire::llh_lat, fix.lat);
    put(f, wire::llh_lon, fix.lon);
    put(f, wire::llh_h, fix.h);
    put(f, wire::llh_pdop, fix.pdop);
    wire::put(f.data(), wire::llh_status, status_byte(fix));
    return finish(std::move(f));
}

Frame encode_ecef_pos(const Fix& fix) {
    Frame f = begin(ecef_pos_length);
    put_time(f, fix);
    put_ecef(f, fix);
    return finish(std::move(f));
}

Frame encode_ecef_pos_velocity(const Fix& fix) {
    Frame f = begin(ecef_pos_velocity_length);
    put_time(f, fix);
    put_ecef(f, fix);
    put_velocity(f, fix);
    return finish(std::move(f));
}

Frame encode_ecef_pos_velocity_status(const Fix& fix) {
    Frame f = begin(ecef_pos_velocity_status_length);
    put_time(f, fix);
    put_ecef(f, fix);
    put_velocity(f, fix);
    put_channels_and_supply(f, fix);
    return finish(std::move(f));
}

Frame encode_position(int message_code, const Fix& fix) {
    using Encoder = Frame (*)(const Fix&);
    // Indexed by message code. Slot 0 is a null pointer that the range check below keeps from
    // being called; an encoder appended here widens the accepted range through std::size.
    constexpr Encoder by_code[] = {nullptr, encode_llh_pos, encode_ecef_pos,
                                   encode_ecef_pos_velocity, encode_ecef_pos_velocity_status};
    if (message_code < 1 || message_code >= static_cast<int>(std::size(by_code))) {
        return {};
    }
    return by_code[message_code](fix);
}

}  // namespace kestrin::sim
