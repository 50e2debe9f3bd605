#include "frame_encoder.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "crc8.h"
#include "frame_reader.h"

namespace kestrin::sim {

namespace {

constexpr double two_pow_23 = 8388608.0;
constexpr double two_pow_26 = 67108864.0;
constexpr std::int64_t tow_max = (std::int64_t{1} << 46) - 1;

// Nearest whole number of units, held within [lo, hi].
std::int64_t units(double value, double per_unit_inverse, std::int64_t lo, std::int64_t hi) {
    const double scaled = std::round(value * per_unit_inverse);
    if (!(scaled > static_cast<double>(lo))) {  // NaN lands here too
        return lo;
    }
    if (scaled >= static_cast<double>(hi)) {
        return hi;
    }
    return static_cast<std::int64_t>(scaled);
}

// Appends the low `width` bytes of v, least significant first; negative
// values go out in two's complement.
void put(Frame& f, std::int64_t v, int width) {
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < width; ++i) {
        f.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
}

Frame begin(std::uint8_t length) {
    Frame f;
    f.reserve(length);
    f.push_back(kestrin::frame_sync);
    f.push_back(length);
    return f;
}

Frame finish(Frame f) {
    f.push_back(kestrin::crc8(f.data(), f.size()));
    return f;
}

void put_time(Frame& f, const Fix& fix) {
    const std::int64_t tow = units(fix.tow, two_pow_26, 0, tow_max);
    const int wn = std::clamp(fix.wn, 0, 1023);
    put(f, tow, 5);
    f.push_back(static_cast<std::uint8_t>(((tow >> 40) & 0x3F) | ((wn >> 8) << 6)));
    f.push_back(static_cast<std::uint8_t>(wn & 0xFF));
}

std::uint8_t byte_units(double value, double per_unit_inverse) {
    return static_cast<std::uint8_t>(units(value, per_unit_inverse, 0, 255));
}

void put_ecef(Frame& f, const Fix& fix) {
    for (double v : {fix.x, fix.y, fix.z}) {
        put(f, units(v, 256.0, INT32_MIN, INT32_MAX), 4);
    }
    f.push_back(byte_units(fix.pdop, 4.0));
    f.push_back(status_byte(fix));
}

void put_velocity(Frame& f, const Fix& fix) {
    for (double v : {fix.vx, fix.vy, fix.vz}) {
        put(f, units(v, 512.0, -(1 << 23), (1 << 23) - 1), 3);
    }
    f.push_back(byte_units(fix.gdop, 4.0));
    f.push_back(static_cast<std::uint8_t>(std::clamp(fix.rx_i, 0, 255)));
}

void put_channels_and_supply(Frame& f, const Fix& fix) {
    for (const TrackedChannel& c : fix.channels) {
        f.push_back(c.prn);
        f.push_back(static_cast<std::uint8_t>(std::clamp(c.cn0, 0, 63) | (c.pvt ? 0x40 : 0) |
                                              (c.verif ? 0x80 : 0)));
    }
    f.push_back(byte_units(fix.rx_u, 50.0));
    put(f, units(fix.rx_temp, 2.0, -128, 127), 1);
}

}  // namespace

std::uint8_t status_byte(const Fix& fix) {
    return static_cast<std::uint8_t>(std::clamp(fix.sats, 0, 15) | (fix.verified ? 0x10 : 0) |
                                     (fix.ant_current ? 0x20 : 0) |
                                     (std::clamp(fix.propag_time, 0, 3) << 6));
}

Frame encode_error_report(std::uint8_t code) {
    Frame f = begin(error_report_length);
    f.push_back(code);
    return finish(std::move(f));
}

Frame encode_settings_report(const std::array<std::uint8_t, 4>& serial, std::uint8_t model,
                             std::uint8_t message, std::uint16_t period, std::uint8_t antenna) {
    Frame f = begin(settings_report_length);
    f.insert(f.end(), serial.begin(), serial.end());
    f.push_back(model);
    f.push_back(message);
    put(f, period, 2);
    f.push_back(antenna);
    return finish(std::move(f));
}

Frame encode_llh_pos(const Fix& fix) {
    Frame f = begin(llh_pos_length);
    put_time(f, fix);
    put(f, units(fix.lat, two_pow_23, INT32_MIN, INT32_MAX), 4);
    put(f, units(fix.lon, two_pow_23, INT32_MIN, INT32_MAX), 4);
    put(f, units(fix.h, 4.0, 0, (1 << 24) - 1), 3);
    f.push_back(byte_units(fix.pdop, 4.0));
    f.push_back(status_byte(fix));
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
    constexpr Encoder by_code[] = {nullptr, encode_llh_pos, encode_ecef_pos,
                                   encode_ecef_pos_velocity, encode_ecef_pos_velocity_status};
    if (message_code < 1 || message_code >= static_cast<int>(std::size(by_code))) {
        return {};
    }
    return by_code[message_code](fix);
}

}  // namespace kestrin::sim
