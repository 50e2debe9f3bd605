/*
 * Turns the bytes of one frame into the texts, bar positions and measurement record of a
 * DecoderDisplay. show_any_frame picks the decoder from the frame's second byte, passes the
 * decoded values to the matching show function and reports whether a record was made. show_frame
 * and msg_dec wrap it: the first returns the record, the second writes it to the log. A frame
 * replaces just the fields it carries, so the display can mix values from several frames.
 */
#include "decoder/decoder_display.h"

#include "decoder/measurement_log.h"
#include "decoder/number_text.h"

namespace kestrin {

namespace {

// Indexed by bits 7 (verif) and 6 (pvt) of a channel's second byte.
constexpr const char* channel_colours[] = {"blue", "yellow", "cyan", "green"};

// show_frame without a copy of the record: true when d.log_msg got one.
bool show_any_frame(const std::uint8_t* m, std::size_t n, DecoderDisplay& d) {
    // The kind is read from m[1], so a frame of fewer than two bytes is turned away first.
    if (n < 2) {
        return false;
    }
    switch (frame_kind(m[1])) {
        case FrameKind::error_report:
            // A report that does not decode leaves the display as it was. The result is false
            // either way, because a report makes no measurement record.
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
        // The kinds not named above go on to decode_position, which can still refuse the frame.
        default:
            break;
    }
    const auto p = decode_position(m, n);
    if (!p) {
        return false;
    }
    show_position(*p, d);
    // Both wrappers take the record from d.log_msg, so it must be set before true is returned.
    d.log_msg = measurement_record(*p);
    return true;
}

}  // namespace

// Shifts the history by one, oldest first: with A, B, C on show, a new error N leaves N, A, B. In
// the opposite order N would end up in all three.
void show_error(const ErrorReport& e, DecoderDisplay& d) {
    d.error3 = d.error2;
    d.error2 = d.error1;
    d.error1 = whole(e.code);
    // A code at or above error_codes_named stays a bare number, and error_name is not asked for
    // it.
    if (e.code < error_codes_named) {
        d.error1 += ": " + error_name(e.code);
    }
}

void show_settings(const SettingsReport& r, DecoderDisplay& d) {
    d.sn_status = "Serial Number:      SN" + serial_text(r.serial) + ",  Model: " + whole(r.model);
    const std::string model = model_name(r.model);
    // A model without a name is shown by its number alone, with no dangling " - ".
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
        // Bar 2 runs from 50 + 2 * 30 = 110 to 135, which leaves a gap of 5 before bar 3 at 140.
        v.x0 = chart_p + k * chart_s;
        v.x1 = v.x0 + chart_w;
        // Canvas y grows downwards, so the top is the baseline minus the value: a C/N0 of 45 gives
        // y0 = 25 and a bar 45 pixels high.
        v.y0 = chart_baseline - e.cn0;
        v.y1 = chart_baseline;
        v.prn = whole(e.prn);
        v.cn0 = whole(e.cn0);
        // verif counts 2 and pvt counts 1: neither gives blue, pvt alone yellow, verif alone cyan,
        // both green.
        v.colour = channel_colours[(e.verif ? 2 : 0) + (e.pvt ? 1 : 0)];
    }
}

}  // namespace

void show_position(const PositionFrame& p, DecoderDisplay& d) {
    d.d_tow = "Time of Week: " + fixed(p.tow, 17, 9) + " s";
    d.d_wn = "Week Numbe: " + whole(p.wn, 3);
    // Just one of the two coordinate sets is rewritten; the other keeps the text of an earlier
    // frame.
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
    // Both velocity kinds carry these values. The status kind also passes the next test, which
    // adds the channels, voltage and temperature.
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

// Gives each bar its final x range but no height, so the chart starts empty on the baseline. The x
// formulas must match show_channels, or the bars would jump at the first status frame.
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
    // The line end is added for the file alone; d.log_msg stays a single line for its label.
    logf.write(d.log_msg + "\n");
    return true;
}

}  // namespace kestrin
