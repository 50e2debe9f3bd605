#pragma once
// The receiver's six binary frame kinds: decoding into values (decode_*);
// show_frame, which turns one good frame into the texts of the decoder's
// display fields, its channel chart and, for position frames, the
// measurement record; and msg_dec, which also hands the record to the log.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrin {

class Logging;

constexpr int channel_count = 15;

// Channel chart geometry, canvas pixels: bar origin, pitch, bar width, and the
// baseline (the grid line marked 0). One pixel of bar height per C/N0 unit.
constexpr int chart_p = 50;
constexpr int chart_s = 30;
constexpr int chart_w = 25;
constexpr int chart_baseline = 70;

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
    {4, FrameKind::error_report, "error_report"},
    {12, FrameKind::settings_report, "settings_report"},
    {23, FrameKind::llh_pos, "LLH_POS"},
    {24, FrameKind::ecef_pos, "ECEF_POS"},
    {35, FrameKind::ecef_pos_velocity, "ECEF_POS_VELOCITY"},
    {67, FrameKind::ecef_pos_velocity_status, "ECEF_POS_VELOCITY_STATUS"},
};

FrameKind frame_kind(std::uint8_t length_byte);
const char* frame_kind_name(FrameKind kind);  // "LLH_POS", "error_report", ..., "unknown"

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
// at zero. Raw integers are kept beside the scaled values because the
// position state test looks at the raw ones.
struct PositionFrame {
    FrameKind kind = FrameKind::unknown;
    double tow = 0;  // s
    int wn = 0;
    std::int32_t raw_pos[3] = {0, 0, 0};  // lat, lon, height or x, y, z as sent
    double lat = 0, lon = 0, h = 0;       // deg, deg, m (LLH_POS)
    double x = 0, y = 0, z = 0;           // m (ECEF kinds)
    std::uint8_t pdop_raw = 0;            // PDOP x 4
    double pdop = 0;
    std::uint8_t status = 0;  // status byte as sent
    int pos_stat = 0;         // 0 no pos, 1 propagated, 2 GPS, 3 verified GPS
    int sats = 0;
    int ant_current = 0;
    int propag_time = 0;
    double vx = 0, vy = 0, vz = 0;  // m/s (velocity kinds)
    double gdop = 0;
    int rx_i = 0;                                        // mA
    std::array<ChannelEntry, channel_count> channels{};  // status kind
    double rx_u = 0;                                     // V
    double rx_temp = 0;                                  // degrees C
};

// Decoders for one complete, CRC-tested frame m of n bytes (n == m[1]).
// Each returns nothing when the frame is not of its kind.
std::optional<ErrorReport> decode_error_report(const std::uint8_t* m, std::size_t n);
std::optional<SettingsReport> decode_settings_report(const std::uint8_t* m, std::size_t n);
std::optional<PositionFrame> decode_position(const std::uint8_t* m, std::size_t n);

// One bar of the channel chart with its two texts.
struct ChannelView {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bar: top-left, bottom-right; canvas pixels, y down
    std::string colour = "blue";
    std::string prn;  // text under the bar
    std::string cn0;
};

// The decoder window's display fields, each holding the text its label shows
// (UTF-8). Initial values are the window's captions; decoding replaces a text
// whole, and a field keeps its last text until replaced.
struct DecoderDisplay {
    std::string sn_status = "Serial Number:";
    std::string antenna_status;
    std::string message_status;
    std::string error1 = "-";
    std::string error2 = "-";
    std::string error3 = "-";
    std::string d_wn = "Week Numbe: ";
    std::string d_tow = "Time of Week: ";
    std::string d_lat = "Lat: ";
    std::string d_lon = "Lon: ";
    std::string d_h = "h: ";
    std::string d_x = "x: ";
    std::string d_y = "y: ";
    std::string d_z = "z: ";
    std::string d_vx = "vx: ";
    std::string d_vy = "vy: ";
    std::string d_vz = "vz: ";
    std::string d_poss = "PVT Stat: ";
    std::string d_pvtsat = "PVT Sat: ";
    std::string d_pdop = "PDOP: ";
    std::string d_gdop = "GDOP: ";
    std::string d_apowered = "Ant current: ";
    std::string d_propagt = "Propag. time: ";
    std::string d_voltage = "Supply Voltage: ";
    std::string d_current = "Supply Current: ";
    std::string d_temp = "Temperature: ";
    std::string log_msg;
    std::array<ChannelView, channel_count> channels = initial_channels();

    static std::array<ChannelView, channel_count> initial_channels();
};

// The texts of one decoded frame of each kind, for callers that hold the
// values rather than the bytes (a frame that came as JSON over the bus).
void show_error(const ErrorReport& e, DecoderDisplay& d);
void show_settings(const SettingsReport& r, DecoderDisplay& d);
void show_position(const PositionFrame& p, DecoderDisplay& d);

// Decodes one good frame m of n bytes into the texts of d. For a position
// frame it also sets d.log_msg to the measurement record and returns the
// record; other frames return nothing. Frames of no known kind change nothing.
std::optional<std::string> show_frame(const std::uint8_t* m, std::size_t n, DecoderDisplay& d);

// show_frame, then the record and "\n" written to logf (which does nothing
// unless a log file is open; a failed write shows in logf.write_failed()).
// Returns true when the frame was a position frame, so made a record.
bool msg_dec(const std::uint8_t* m, std::size_t n, DecoderDisplay& d, Logging& logf);

// Serial-number bytes as display text (UTF-8): printable ISO 8859-1
// characters as themselves; C0 controls and DEL as the Unicode control
// pictures (U+2400..U+241F, U+2421); C1 controls 0x80..0x9F as "\xHH".
std::string serial_text(const std::array<std::uint8_t, 4>& serial);

}  // namespace kestrin
