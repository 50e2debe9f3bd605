/*
 * Turns one frame into a JSON object held in a string. FrameJson's call operator writes the kind's
 * name, then tries the error, settings and position decoders in turn; the first that returns a
 * value picks the writer for the remaining keys, and write_unknown takes what is left. The writers
 * append to one shared JsonWriter and leave the outer object open, since the operator closes it.
 */
#include "tools/kestrin_decode/frame_json.h"

#include "common/hex_text.h"
#include "common/json_text.h"
#include "decoder/wgs84.h"

namespace kestrin {

namespace {

// Names of the message set's tables; a code outside its table has none.
void code_and_name(JsonWriter& j, const char* key, const char* name_key, unsigned code,
                   const std::string& name, bool in_table) {
    j.number(key, static_cast<std::int64_t>(code));
    // The name key is written in both cases, so the set of keys does not depend on the code's
    // value.
    if (in_table) {
        j.text(name_key, name);
    } else {
        j.null(name_key);
    }
}

void write_error_report(JsonWriter& j, const ErrorReport& e) {
    const std::string name = error_name(e.code);
    // Code 0 is in the table with an empty name; later codes are outside it.
    code_and_name(j, "error", "error_name", e.code, name, e.code == 0 || !name.empty());
}

void write_settings_report(JsonWriter& j, const SettingsReport& r) {
    j.latin1("serial", r.serial.data(), r.serial.size());
    const std::string model = model_name(r.model);
    code_and_name(j, "model", "model_name", r.model, model, !model.empty());
    const std::string message = com2_message_name(r.message);
    code_and_name(j, "message", "message_name", r.message, message, !message.empty());
    j.number("period_s", std::int64_t{r.period});
    const std::string antenna = antenna_text(r.antenna);
    code_and_name(j, "antenna", "antenna_name", r.antenna, antenna, !antenna.empty());
}

void write_position(JsonWriter& j, const PositionFrame& p) {
    j.number("tow_s", p.tow).number("wn", std::int64_t{p.wn});
    if (p.kind == FrameKind::llh_pos) {
        j.number("lat_deg", p.lat).number("lon_deg", normal_longitude(p.lon)).number("h_m", p.h);
    } else {
        j.number("x_m", p.x).number("y_m", p.y).number("z_m", p.z);
    }
    j.number("pdop", p.pdop);

    j.number("pos_stat", std::int64_t{p.pos_stat}).text("pos_stat_name", pos_stat_name(p.pos_stat));
    // The whole status byte goes out beside its 0x10 bit: a status of 0x13 gives status 19 and
    // verified true, 0x03 gives 3 and false.
    j.number("status", std::int64_t{p.status})
        .number("sats", std::int64_t{p.sats})
        .boolean("verified", (p.status & 0x10) != 0)
        .boolean("ant_current", p.ant_current)
        .number("propag_time", std::int64_t{p.propag_time})
        .text("propag_time_name", propag_time_name(p.propag_time));

    // The kinds nest: both velocity kinds share the keys that follow, and only the status kind
    // goes on to the channels. Returning early is fine here because the caller ends the object.
    if (p.kind != FrameKind::ecef_pos_velocity && p.kind != FrameKind::ecef_pos_velocity_status) {
        return;
    }
    j.number("vx_mps", p.vx).number("vy_mps", p.vy).number("vz_mps", p.vz);
    j.number("gdop", p.gdop).number("rx_i_ma", std::int64_t{p.rx_i});
    if (p.kind != FrameKind::ecef_pos_velocity_status) {
        return;
    }
    j.begin_array("channels");
    for (const ChannelEntry& c : p.channels) {
        j.begin_object()
            .number("prn", std::int64_t{c.prn})
            .number("cn0_dbhz", std::int64_t{c.cn0})
            .boolean("pvt", c.pvt)
            .boolean("verif", c.verif)
            .end_object();
    }
    j.end_array();
    j.number("rx_u_v", p.rx_u).number("temp_c", p.rx_temp);
}

void write_unknown(JsonWriter& j, const std::uint8_t* m, std::size_t n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
        append_hex(bytes, m[i]);
    }
    j.number("length", static_cast<std::int64_t>(n)).text("frame_hex", bytes);
}

}  // namespace

std::string FrameJson::operator()(const std::uint8_t* m, std::size_t n) const {
    // The kind is looked up from the second byte, so a shorter frame must not reach m[1].
    const FrameKind kind = n >= 2 ? frame_kind(m[1]) : FrameKind::unknown;
    JsonWriter j;
    j.begin_object().text("kind", frame_kind_name(kind));
    if (const auto e = decode_error_report(m, n)) {
        write_error_report(j, *e);
    } else if (const auto r = decode_settings_report(m, n)) {
        write_settings_report(j, *r);
    } else if (const auto p = decode_position(m, n)) {
        write_position(j, *p);
    } else {
        // The kind's name was written before any decoding, so a frame of a known kind that its
        // decoder turns down keeps that name and gets its length and bytes here.
        write_unknown(j, m, n);
    }
    j.end_object();
    return j.take();
}

}  // namespace kestrin
