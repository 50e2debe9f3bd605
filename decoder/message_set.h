#pragma once
// The receiver's six binary frame kinds: decoding into values (decode_*) and
// the names of their codes. What the decoder window shows of them:
// decoder_display.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "decoder/fix_values.h"
#include "decoder/frame_layout.h"

namespace kestrin {

using wire::channel_count;

enum class FrameKind {
    error_report,              // length 4
    settings_report,           // length 12
    llh_pos,                   // length 23, UART 2 message code 1
    ecef_pos,                  // length 24, code 2
    ecef_pos_velocity,         // length 35, code 3
    ecef_pos_velocity_status,  // length 67, code 4
    unknown,                   // any other length: ignored
};

struct FrameKindEntry {
    std::uint8_t length;  // the frame length byte
    FrameKind kind;
    const char* name;
};

// The six known kinds, in the order of their length bytes.
inline constexpr FrameKindEntry frame_kinds[] = {
    {wire::error_report_length, FrameKind::error_report, "error_report"},
    {wire::settings_report_length, FrameKind::settings_report, "settings_report"},
    {wire::llh_pos_length, FrameKind::llh_pos, "LLH_POS"},
    {wire::ecef_pos_length, FrameKind::ecef_pos, "ECEF_POS"},
    {wire::ecef_pos_velocity_length, FrameKind::ecef_pos_velocity, "ECEF_POS_VELOCITY"},
    {wire::ecef_pos_velocity_status_length, FrameKind::ecef_pos_velocity_status,
     "ECEF_POS_VELOCITY_STATUS"},
};

FrameKind frame_kind(std::uint8_t length_byte);
const char* frame_kind_name(FrameKind kind);  // "LLH_POS", "error_report", ..., "unknown"

// Error codes 0..6 have a name (code 0 an empty one); others are shown bare.
constexpr unsigned error_codes_named = 7;

// Name tables; an empty string for a code outside the table.
std::string error_name(unsigned code);         // ErrorDescription
std::string model_name(unsigned code);         // ModelDescription
std::string com2_message_name(unsigned code);  // Com2_Message
std::string antenna_text(unsigned state);
std::string pos_stat_name(int pos_stat);        // "No pos", ..., "Verif GPS pos"
std::string propag_time_name(int propag_time);  // "<60", "<150", "<600", ">=600"

struct ErrorReport {
    std::uint8_t code = 0;
};

struct SettingsReport {
    std::array<std::uint8_t, 4> serial{};  // ISO 8859-1 characters
    std::uint8_t model = 0;
    std::uint8_t message = 0;  // UART 2 message code
    std::uint16_t period = 0;  // seconds
    std::uint8_t antenna = 0;
};

struct ChannelEntry {
    std::uint8_t prn = 0;
    std::uint8_t cn0 = 0;  // 0..63
    bool pvt = false;
    bool verif = false;
};

// Every field of the four position kinds; fields a kind does not carry stay
// at zero: the position is LLH (lat, lon, h) or ECEF (x, y, z) by the kind,
// the velocities, GDOP and rx_i come with the velocity kinds, the channels
// and rx_u and rx_temp with the status kind. Raw integers are kept beside
// the scaled values because the position state test looks at the raw ones.
struct PositionFrame : FixValues {
    FrameKind kind = FrameKind::unknown;
    std::int32_t raw_pos[3] = {0, 0, 0};  // lat, lon, height or x, y, z as sent
    std::uint8_t pdop_raw = 0;            // PDOP x 4
    std::uint8_t status = 0;              // status byte as sent
    int pos_stat = 0;                     // 0 no pos, 1 propagated, 2 GPS, 3 verified GPS
    std::array<ChannelEntry, channel_count> channels{};  // status kind
};

// Decoders for one complete, CRC-tested frame m of n bytes (n == m[1]).
// Each returns nothing when the frame is not of its kind.
std::optional<ErrorReport> decode_error_report(const std::uint8_t* m, std::size_t n);
std::optional<SettingsReport> decode_settings_report(const std::uint8_t* m, std::size_t n);
std::optional<PositionFrame> decode_position(const std::uint8_t* m, std::size_t n);

// Serial-number bytes as display text (UTF-8): printable ISO 8859-1
// characters as themselves; C0 controls and DEL as the Unicode control
// pictures (U+2400..U+241F, U+2421); C1 controls 0x80..0x9F as "\xHH".
std::string serial_text(const std::array<std::uint8_t, 4>& serial);

}  // namespace kestrin
