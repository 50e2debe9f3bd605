#pragma once
// What the decoder window shows of a frame: the texts of its display fields,
// its channel chart and, for position frames, the measurement record; and
// msg_dec, which also hands the record to the log. Plain C++: the window, the
// hub's page and the tests share it; the command-line tools do not need it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "decoder/message_set.h"

namespace kestrin {

class Logging;

// Channel chart geometry, canvas pixels: bar origin, pitch, bar width, and the
// baseline (the grid line marked 0). One pixel of bar height per C/N0 unit.
constexpr int chart_p = 50;
constexpr int chart_s = 30;
constexpr int chart_w = 25;
constexpr int chart_baseline = 70;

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

}  // namespace kestrin
