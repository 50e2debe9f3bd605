#pragma once
// The receiver's six binary frame kinds built from values: sync byte 0x70,
// frame length byte, payload laid out by the decoder's own table
// (frame_layout.h), CRC-8 last. Values are rounded to the nearest step of
// their field and held at the field's limits.
#include <array>
#include <cstdint>
#include <vector>

#include "decoder/frame_layout.h"
#include "tools/kestrin_sim/fix.h"

namespace kestrin::sim {

using Frame = std::vector<std::uint8_t>;

// Frame length bytes, which are also the frame kinds.
using wire::ecef_pos_length;
using wire::ecef_pos_velocity_length;
using wire::ecef_pos_velocity_status_length;
using wire::error_report_length;
using wire::llh_pos_length;
using wire::settings_report_length;

Frame encode_error_report(std::uint8_t code);
Frame encode_settings_report(const std::array<std::uint8_t, 4>& serial, std::uint8_t model,
                             std::uint8_t message, std::uint16_t period, std::uint8_t antenna);

Frame encode_llh_pos(const Fix& fix);
Frame encode_ecef_pos(const Fix& fix);
Frame encode_ecef_pos_velocity(const Fix& fix);
Frame encode_ecef_pos_velocity_status(const Fix& fix);

// The position frame a UART 2 message code selects (1..4); empty for 0 and
// for codes no frame belongs to.
Frame encode_position(int message_code, const Fix& fix);

// Satellites used (bits 3..0), position verified (4), antenna current (5),
// propagation-time class (7..6).
std::uint8_t status_byte(const Fix& fix);

}  // namespace kestrin::sim
