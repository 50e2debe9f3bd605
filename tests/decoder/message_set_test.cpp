/*
 * Checks how frames are told apart by length, decoded into a PositionFrame and shown as text and
 * chart bars in a DecoderDisplay. Most tests patch bytes into an example frame, pass it through
 * feed or position, and compare the result with exact values. A DecoderDisplay keeps its state
 * between frames: each kind overwrites the items it carries and leaves the others, while error
 * reports shift a short history. Tests therefore use a fresh display per case, except where the
 * effect of a sequence is what they check.
 */
#include "decoder/message_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoder/decoder_display.h"
#include "decoder/measurement_log.h"
#include "tests/decoder/example_frames.h"

namespace {

using kestrin::DecoderDisplay;
using kestrin::FrameKind;
using kestrin::PositionFrame;
using kestrin_test::Bytes;
using kestrin_test::patched;
using kestrin_test::with_crc;
namespace ex = kestrin_test;

using Field = std::string DecoderDisplay::*;

// Pairs a pointer to a text member with its name, so that tables and loops can choose a display
// field at run time and a failure can say which one differed.
struct NamedField {
    const char* name;
    Field field;
};

// snapshot sees just the texts listed here. A text member added to DecoderDisplay needs an entry
// too, or changes to it go unnoticed in the comparisons of whole displays.
const NamedField all_fields[] = {
    {"sn_status", &DecoderDisplay::sn_status},
    {"antenna_status", &DecoderDisplay::antenna_status},
    {"message_status", &DecoderDisplay::message_status},
    {"error1", &DecoderDisplay::error1},
    {"error2", &DecoderDisplay::error2},
    {"error3", &DecoderDisplay::error3},
    {"d_wn", &DecoderDisplay::d_wn},
    {"d_tow", &DecoderDisplay::d_tow},
    {"d_lat", &DecoderDisplay::d_lat},
    {"d_lon", &DecoderDisplay::d_lon},
    {"d_h", &DecoderDisplay::d_h},
    {"d_x", &DecoderDisplay::d_x},
    {"d_y", &DecoderDisplay::d_y},
    {"d_z", &DecoderDisplay::d_z},
    {"d_vx", &DecoderDisplay::d_vx},
    {"d_vy", &DecoderDisplay::d_vy},
    {"d_vz", &DecoderDisplay::d_vz},
    {"d_poss", &DecoderDisplay::d_poss},
    {"d_pvtsat", &DecoderDisplay::d_pvtsat},
    {"d_pdop", &DecoderDisplay::d_pdop},
    {"d_gdop", &DecoderDisplay::d_gdop},
    {"d_apowered", &DecoderDisplay::d_apowered},
    {"d_propagt", &DecoderDisplay::d_propagt},
    {"d_voltage", &DecoderDisplay::d_voltage},
    {"d_current", &DecoderDisplay::d_current},
    {"d_temp", &DecoderDisplay::d_temp},
    {"log_msg", &DecoderDisplay::log_msg},
};

// Every text and chart item of the display, one string each, for comparing
// whole displays and naming what differs.
std::vector<std::string> snapshot(const DecoderDisplay& d) {
    std::vector<std::string> out;
    for (const NamedField& f : all_fields) {
        // The dot binds tighter than .*, and .* tighter than +, so this appends d.*(f.field)
        // without parentheses.
        out.push_back(std::string(f.name) + "=" + d.*f.field);
    }
    for (std::size_t k = 0; k < d.channels.size(); ++k) {
        const kestrin::ChannelView& v = d.channels[k];
        // Corners, colour and both texts go into one string per channel, so a mismatch names the
        // channel and shows its whole state.
        out.push_back("ch" + std::to_string(k) + " " + std::to_string(v.x0) + "," +
                      std::to_string(v.y0) + "," + std::to_string(v.x1) + "," +
                      std::to_string(v.y1) + " " + v.colour + " prn=" + v.prn + " cn0=" + v.cn0);
    }
    return out;
}

// The result tells whether the frame gave a measurement record, not whether it was recognised:
// error and settings reports return false although they change the display.
bool feed(DecoderDisplay& d, const Bytes& frame) {
    return kestrin::show_frame(frame.data(), frame.size(), d).has_value();
}

PositionFrame position(const Bytes& frame) {
    const auto p = kestrin::decode_position(frame.data(), frame.size());
    EXPECT_TRUE(p.has_value());
    // A frame that does not decode has been reported above; the default frame lets the remaining
    // checks of the test run without touching an empty optional.
    return p.value_or(PositionFrame{});
}

// Three bytes plus the one with_crc appends make 4, the value of the length byte, which counts the
// whole frame from the start byte through the CRC.
Bytes error_report(std::uint8_t code) {
    return with_crc({0x70, 0x04, code});
}

// ---------------------------------------------------------------- dispatch

TEST(MessageSet, FrameKindByLength) {
    // The length is held as an int so that a failure message prints 67 and not the character 'C'.
    // The value 0x70 is included because it is also the start byte of a frame.
    const std::pair<int, FrameKind> cases[] = {
        {4, FrameKind::error_report},
        {12, FrameKind::settings_report},
        {23, FrameKind::llh_pos},
        {24, FrameKind::ecef_pos},
        {35, FrameKind::ecef_pos_velocity},
        {67, FrameKind::ecef_pos_velocity_status},
        {3, FrameKind::unknown},
        {5, FrameKind::unknown},
        {0x70, FrameKind::unknown},
        {255, FrameKind::unknown},
    };
    for (const auto& [length, kind] : cases) {
        EXPECT_EQ(kestrin::frame_kind(static_cast<std::uint8_t>(length)), kind) << length;
    }
    EXPECT_STREQ(kestrin::frame_kind_name(FrameKind::llh_pos), "LLH_POS");
    EXPECT_STREQ(kestrin::frame_kind_name(FrameKind::ecef_pos_velocity_status),
                 "ECEF_POS_VELOCITY_STATUS");
}

TEST(MessageSet, FrameOfUnknownLengthChangesNothing) {
    // Start byte and length byte are equal here. The 111 bytes and the CRC make 112 = 0x70, so the
    // length byte agrees with the size and the frame is refused just because no kind has that
    // length.
    Bytes length_0x70 = {0x70, 0x70};
    length_0x70.resize(111, 0x01);
    // The last entry drops the CRC and one data byte of the LLH_POS example before a new CRC is
    // added: 22 bytes, with the length byte copied from the 23-byte frame.
    const Bytes cases[] = {
        {0x70, 0x03, 0xAB},
        {0x70, 0x05, 0x00, 0x00, 0xF2},
        with_crc(length_0x70),
        with_crc(Bytes(ex::llh_pos.begin(), ex::llh_pos.end() - 2)),  // one short of LLH_POS
    };
    for (const Bytes& frame : cases) {
        DecoderDisplay d;
        // Filled from a status frame first, so that a rejected frame which cleared texts or bars
        // would show up as well as one that wrote new ones.
        feed(d, ex::ecef_pos_velocity_status);
        const auto before = snapshot(d);
        EXPECT_FALSE(feed(d, frame)) << "length " << int(frame[1]);
        EXPECT_EQ(snapshot(d), before) << "length " << int(frame[1]);
    }
}

TEST(MessageSet, InitialDisplayHoldsTheCaptionsAndAnEmptyChart) {
    const DecoderDisplay d;
    EXPECT_EQ(d.sn_status, "Serial Number:");
    EXPECT_EQ(d.error1, "-");
    EXPECT_EQ(d.d_wn, "Week Numbe: ");
    EXPECT_EQ(d.d_temp, "Temperature: ");
    // Bars are 25 wide and start 30 apart, so channel 14 spans x = 470 to 495. Top and bottom both
    // lie at 70, which gives an empty bar.
    for (int k = 0; k < kestrin::channel_count; ++k) {
        const kestrin::ChannelView& v = d.channels[static_cast<std::size_t>(k)];
        EXPECT_EQ(v.x0, 50 + 30 * k);
        EXPECT_EQ(v.x1, 75 + 30 * k);
        EXPECT_EQ(v.y0, 70);
        EXPECT_EQ(v.y1, 70);
        EXPECT_EQ(v.colour, "blue");
        EXPECT_EQ(v.prn, "");
        EXPECT_EQ(v.cn0, "");
    }
}

// ---------------------------------------------------------------- error report

TEST(MessageSet, ErrorHistoryKeepsTheThreeNewestNewestFirst) {
    // Each report moves the older texts down one place. After codes 5, 6 and 1 the lines read 1,
    // 6, 5; code 2 then pushes 5 out and leaves 6 in the last line.
    DecoderDisplay d;
    feed(d, error_report(5));
    EXPECT_EQ(d.error1, "5: MRAM_ERROR");
    EXPECT_EQ(d.error2, "-");
    EXPECT_EQ(d.error3, "-");
    feed(d, error_report(6));
    EXPECT_FALSE(feed(d, error_report(1)));
    EXPECT_EQ(d.error1, "1: RTOS_ERROR");
    EXPECT_EQ(d.error2, "6: SPEED_LIMIT_ERROR");
    EXPECT_EQ(d.error3, "5: MRAM_ERROR");
    feed(d, error_report(2));
    EXPECT_EQ(d.error3, "6: SPEED_LIMIT_ERROR");
    // Error reports yield no record, so the record text keeps its initial empty value.
    EXPECT_EQ(d.log_msg, "");
}

// Code 0 has a number and colon but no name, while codes above 6 show the bare number without a
// colon.
TEST(MessageSet, ErrorTexts) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "0: "},
        {1, "1: RTOS_ERROR"},
        {2, "2: FRONT_END_ERROR"},
        {3, "3: FPGA_CFG_ERROR"},
        {4, "4: FPGA_COMM_ERROR"},
        {5, "5: MRAM_ERROR"},
        {6, "6: SPEED_LIMIT_ERROR"},
        {7, "7"},
        {255, "255"},
    };
    for (const auto& [code, text] : cases) {
        DecoderDisplay d;
        feed(d, error_report(code));
        EXPECT_EQ(d.error1, text);
    }
}

// ---------------------------------------------------------------- settings report

TEST(MessageSet, SettingsReportExample) {
    // The settings report gives no measurement record, hence the false result although three
    // status lines are filled.
    DecoderDisplay d;
    EXPECT_FALSE(feed(d, ex::settings_report));
    EXPECT_EQ(d.sn_status, "Serial Number:      SNA001,  Model: 3 - Flight Model");
    EXPECT_EQ(d.message_status,
              "Uart2 Message:    4 - ECEF Position & Velocity & Status, Period: 1 s");
    EXPECT_EQ(d.antenna_status, "Antenna Voltage: ON,  LNA 1");
    EXPECT_EQ(d.log_msg, "");
}

// The first five members are the raw bytes from offset 6 to 10 in frame order, followed by the
// three lines expected from them. The period travels low byte first.
struct SettingsCase {
    std::uint8_t model, message, period_lo, period_hi, antenna;
    const char* sn_status;
    const char* message_status;
    const char* antenna_status;
};

TEST(MessageSet, SettingsReportCodes) {
    // 0x58, 0x02 is 0x0258 = 600 s. Antenna codes 0 to 3 combine the voltage (odd is ON) with the
    // LNA (2 and 3 are LNA 2). The code is judged as a whole byte: 255 has both low bits set like
    // 3, yet gives an empty line. Unlisted models and messages show just their number, the latter
    // with a different caption for the period.
    const SettingsCase cases[] = {
        {1, 0, 0x58, 0x02, 0, "Serial Number:      SNA001,  Model: 1 - Engineering Model",
         "Uart2 Message:    0 - Non, Period: 600 s", "Antenna Voltage: OFF, LNA 1"},
        {2, 1, 0x00, 0x00, 2, "Serial Number:      SNA001,  Model: 2 - Orbital Simulation",
         "Uart2 Message:    1 - LLH Position, Period: 0 s", "Antenna Voltage: OFF, LNA 2"},
        {0, 2, 0xFF, 0xFF, 3, "Serial Number:      SNA001,  Model: 0",
         "Uart2 Message:    2 - ECEF Position, Period: 65535 s", "Antenna Voltage: ON,  LNA 2"},
        {4, 3, 0x05, 0x00, 4, "Serial Number:      SNA001,  Model: 4",
         "Uart2 Message:    3 - ECEF Position & Velocity, Period: 5 s", ""},
        {255, 5, 0x58, 0x02, 255, "Serial Number:      SNA001,  Model: 255",
         "Uart2 Message:    5, Perion: 600 s", ""},
        {3, 255, 0x01, 0x00, 1, "Serial Number:      SNA001,  Model: 3 - Flight Model",
         "Uart2 Message:    255, Perion: 1 s", "Antenna Voltage: ON,  LNA 1"},
    };
    for (const SettingsCase& c : cases) {
        DecoderDisplay d;
        feed(d, patched(ex::settings_report, 6,
                        {c.model, c.message, c.period_lo, c.period_hi, c.antenna}));
        EXPECT_EQ(d.sn_status, c.sn_status);
        EXPECT_EQ(d.message_status, c.message_status);
        EXPECT_EQ(d.antenna_status, c.antenna_status);
    }
}

TEST(MessageSet, SerialNumberBytesShownVisibly) {
    using S = std::array<std::uint8_t, 4>;
    const std::pair<S, std::string> cases[] = {
        {{'A', '0', '0', '1'}, "A001"},
        {{0x00, 0x0A, 0x1F, 0x7F}, "\u2400\u240A\u241F\u2421"},  // control pictures
        {{0x80, 0x9F, 'x', 0x20}, "\\x80\\x9Fx "},               // C1 controls, hex escaped
        {{0xA0, 0xE9, 0xD6, 0xFF}, "\u00A0\u00E9\u00D6\u00FF"},  // ISO 8859-1 as UTF-8
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(kestrin::serial_text(bytes), text);
    }
    DecoderDisplay d;
    feed(d, patched(ex::settings_report, 2, {0xC4, 0x00, '7', 0x85}));
    EXPECT_EQ(d.sn_status, "Serial Number:      SN\u00C4\u24007\\x85,  Model: 3 - Flight Model");
}

// ---------------------------------------------------------------- position frames

TEST(MessageSet, LlhPosExample) {
    // Scale factors of position, time and DOP are powers of two, so the decoded doubles are exact
    // and can be compared with EXPECT_EQ, without a tolerance.
    const PositionFrame p = position(ex::llh_pos);
    EXPECT_EQ(p.kind, FrameKind::llh_pos);
    EXPECT_EQ(p.tow, 345600.0);
    EXPECT_EQ(p.wn, 300);
    EXPECT_EQ(p.lat, 50.0);
    EXPECT_EQ(p.lon, -14.5);
    EXPECT_EQ(p.h, 300.25);
    EXPECT_EQ(p.pdop, 1.5);
    EXPECT_EQ(p.pos_stat, 3);
    EXPECT_EQ(p.sats, 7);
    EXPECT_EQ(p.ant_current, 1);
    EXPECT_EQ(p.propag_time, 1);

    DecoderDisplay d;
    EXPECT_TRUE(feed(d, ex::llh_pos));
    EXPECT_EQ(d.d_tow, "Time of Week:  345600.000000000 s");
    EXPECT_EQ(d.d_wn, "Week Numbe: 300");
    EXPECT_EQ(d.d_lat, "lat:     50.00000000 deg");
    EXPECT_EQ(d.d_lon, "lon:    -14.50000000 deg");
    EXPECT_EQ(d.d_h, "h:    300.2500000 m");
    EXPECT_EQ(d.d_pdop, "PDOP: 1.5");
    EXPECT_EQ(d.d_poss, "PVT Stat: Verif GPS pos");
    EXPECT_EQ(d.d_pvtsat, "PVT Sat: 7");
    EXPECT_EQ(d.d_apowered, "Ant current:  Yes");
    // Propagation time is a class and not a duration: class 1 stands for the range below 150.
    EXPECT_EQ(d.d_propagt, "Propag. time: <150");
    EXPECT_EQ(d.log_msg, ex::llh_pos_record);
}

TEST(MessageSet, EcefPosVelocityExample) {
    const PositionFrame p = position(ex::ecef_pos_velocity);
    EXPECT_EQ(p.kind, FrameKind::ecef_pos_velocity);
    EXPECT_EQ(p.x, 3980000.5);
    EXPECT_EQ(p.y, -1000000.25);
    EXPECT_EQ(p.z, 4966000.0);
    EXPECT_EQ(p.pdop, 2.0);
    EXPECT_EQ(p.pos_stat, 2);
    EXPECT_EQ(p.sats, 5);
    EXPECT_EQ(p.ant_current, 0);
    // Class 0 is a valid value and shows as "<60", not as a missing one.
    EXPECT_EQ(p.propag_time, 0);
    EXPECT_EQ(p.vx, -1.5);
    EXPECT_EQ(p.vy, 0.25);
    EXPECT_EQ(p.vz, 7.0);
    EXPECT_EQ(p.gdop, 2.5);
    EXPECT_EQ(p.rx_i, 120);

    DecoderDisplay d;
    EXPECT_TRUE(feed(d, ex::ecef_pos_velocity));
    EXPECT_EQ(d.d_x, "x:    3980000.500 m");
    EXPECT_EQ(d.d_y, "y:   -1000000.250 m");
    EXPECT_EQ(d.d_z, "z:    4966000.000 m");
    EXPECT_EQ(d.d_pdop, "PDOP: 2.0");
    EXPECT_EQ(d.d_poss, "PVT Stat: GPS pos");
    EXPECT_EQ(d.d_pvtsat, "PVT Sat: 5");
    EXPECT_EQ(d.d_apowered, "Ant current: No");
    EXPECT_EQ(d.d_propagt, "Propag. time: <60");
    EXPECT_EQ(d.d_vx, "vx:     -1.500 m/s");
    EXPECT_EQ(d.d_vy, "vy:      0.250 m/s");
    EXPECT_EQ(d.d_vz, "vz:      7.000 m/s");
    EXPECT_EQ(d.d_gdop, "GDOP: 2.5");
    EXPECT_EQ(d.d_current, "Supply Current: 120 mA");
    EXPECT_EQ(d.log_msg, ex::ecef_pos_velocity_record);
}

// Builds on the velocity example and adds what the longest kind carries beyond it: supply voltage,
// temperature and the channel chart.
TEST(MessageSet, EcefPosVelocityStatusExample) {
    DecoderDisplay d;
    EXPECT_TRUE(feed(d, ex::ecef_pos_velocity_status));
    EXPECT_EQ(d.d_current, "Supply Current: 120 mA");
    EXPECT_EQ(d.d_voltage, "Supply Voltage: 3.3 V");
    EXPECT_EQ(d.d_temp, "Temperature: -3.5 C");
    EXPECT_EQ(d.channels[0].prn, "31");
    EXPECT_EQ(d.channels[2].colour, "cyan");
    EXPECT_EQ(d.log_msg, ex::ecef_pos_velocity_status_record);
}

// One patch and the single display text it should lead to. The pointers refer to example frames
// that outlive the table; bytes replace the frame's content from offset on.
struct ExtremeCase {
    const char* name;
    const Bytes* frame;
    std::size_t offset;
    Bytes bytes;
    Field field;
    const char* text;
};

// Numbers are little-endian. Latitude counts 2^-23 degrees, so 0x80000000 is -256; height is an
// unsigned count of quarter metres, so 0xFFFFFF is 4194303.75; velocity is a signed 24-bit count
// of 1/512 m/s, so 0xFFFFFF is -1/512. Byte 7 is shared: with 0x41 the low six bits add 2^40 /
// 2^26 = 16384 s to the time of week, and the top two bits add 256 to the 5 in byte 8, giving week
// 261.
TEST(MessageSet, FieldExtremes) {
    const ExtremeCase cases[] = {
        {"latitude sign",
         &ex::llh_pos,
         9,
         {0x00, 0x00, 0x00, 0x80},
         &DecoderDisplay::d_lat,
         "lat:   -256.00000000 deg"},
        {"longitude max",
         &ex::llh_pos,
         13,
         {0xFF, 0xFF, 0xFF, 0x7F},
         &DecoderDisplay::d_lon,
         "lon:    255.99999988 deg"},
        {"height has no sign",
         &ex::llh_pos,
         17,
         {0xFF, 0xFF, 0xFF},
         &DecoderDisplay::d_h,
         "h:   4194303.7500000 m"},
        {"velocity -1/512",
         &ex::ecef_pos_velocity,
         23,
         {0xFF, 0xFF, 0xFF},
         &DecoderDisplay::d_vx,
         "vx:     -0.002 m/s"},
        {"velocity min",
         &ex::ecef_pos_velocity,
         29,
         {0x00, 0x00, 0x80},
         &DecoderDisplay::d_vz,
         "vz:   -16384.000 m/s"},
        {"x min",
         &ex::ecef_pos,
         9,
         {0x00, 0x00, 0x00, 0x80},
         &DecoderDisplay::d_x,
         "x:   -8388608.000 m"},
        {"time of week max",
         &ex::llh_pos,
         2,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         &DecoderDisplay::d_tow,
         "Time of Week: 1048575.999999985 s"},
        {"week number max",
         &ex::llh_pos,
         2,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         &DecoderDisplay::d_wn,
         "Week Numbe: 1023"},
        {"week number high bits only",
         &ex::llh_pos,
         7,
         {0xC0, 0x00},
         &DecoderDisplay::d_wn,
         "Week Numbe: 768"},
        {"byte 7 split: time of week bits",
         &ex::llh_pos,
         2,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x05},
         &DecoderDisplay::d_tow,
         "Time of Week:   16384.000000000 s"},
        {"byte 7 split: week number bits",
         &ex::llh_pos,
         2,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x05},
         &DecoderDisplay::d_wn,
         "Week Numbe: 261"},
        {"PDOP quarters", &ex::llh_pos, 20, {0x0B}, &DecoderDisplay::d_pdop, "PDOP: 2.75"},
        {"PDOP max", &ex::ecef_pos, 21, {0xFF}, &DecoderDisplay::d_pdop, "PDOP: 63.75"},
        {"GDOP whole", &ex::ecef_pos_velocity, 32, {0x08}, &DecoderDisplay::d_gdop, "GDOP: 2.0"},
        {"supply current max",
         &ex::ecef_pos_velocity,
         33,
         {0xFF},
         &DecoderDisplay::d_current,
         "Supply Current: 255 mA"},
        {"15 satellites, propag >=600",
         &ex::llh_pos,
         21,
         {0xCF},
         &DecoderDisplay::d_pvtsat,
         "PVT Sat: 15"},
        {"propag class 3",
         &ex::llh_pos,
         21,
         {0xCF},
         &DecoderDisplay::d_propagt,
         "Propag. time: >=600"},
        {"propag class 2",
         &ex::llh_pos,
         21,
         {0x80},
         &DecoderDisplay::d_propagt,
         "Propag. time: <600"},
    };
    for (const ExtremeCase& c : cases) {
        DecoderDisplay d;
        // In LLH_POS, byte 21 packs several values: 0xCF has 15 satellites in its low four bits
        // and propagation class 3 in its top two, while 0x80 is class 2.
        feed(d, patched(*c.frame, c.offset, c.bytes));
        EXPECT_EQ(d.*c.field, c.text) << c.name;
    }
    // The same extremes once more as numbers, since the display texts are rounded: -1/512 is shown
    // as -0.002.
    EXPECT_EQ(position(patched(ex::llh_pos, 9, {0x00, 0x00, 0x00, 0x80})).lat, -256.0);
    EXPECT_EQ(position(patched(ex::llh_pos, 17, {0xFF, 0xFF, 0xFF})).h, 4194303.75);
    EXPECT_EQ(position(patched(ex::ecef_pos_velocity, 23, {0xFF, 0xFF, 0xFF})).vx, -1.0 / 512);
    const PositionFrame t =
        position(patched(ex::llh_pos, 2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The time of week has 46 bits in units of 2^-26 s. All ones is 2^20 - 2^-26, just under
    // 1048576 s, and a double with its 53-bit mantissa holds it exactly.
    EXPECT_EQ(t.tow, (std::ldexp(1.0, 46) - 1) / std::ldexp(1.0, 26));
    EXPECT_EQ(t.wn, 1023);
}

// The raw bytes at offsets 64 and 65, the numbers decoded from them and the texts shown.
struct SupplyCase {
    std::uint8_t voltage, temperature;
    double rx_u, rx_temp;
    const char* voltage_text;
    const char* temp_text;
};

TEST(MessageSet, SupplyVoltageAndTemperature) {
    // Voltage is the byte divided by 50 (0xA6 = 166 gives 3.32) and temperature the signed byte
    // divided by 2 (0xFA = -6 gives -3.0). Texts keep at least one decimal but drop further
    // trailing zeros.
    const SupplyCase cases[] = {
        {0xA5, 0xFA, 3.3, -3.0, "Supply Voltage: 3.3 V", "Temperature: -3.0 C"},
        {0xA6, 0x80, 3.32, -64.0, "Supply Voltage: 3.32 V", "Temperature: -64.0 C"},
        {0x96, 0x7F, 3.0, 63.5, "Supply Voltage: 3.0 V", "Temperature: 63.5 C"},
        {0x00, 0x00, 0.0, 0.0, "Supply Voltage: 0.0 V", "Temperature: 0.0 C"},
        {0xFF, 0xFF, 5.1, -0.5, "Supply Voltage: 5.1 V", "Temperature: -0.5 C"},
        {0xA5, 0x2F, 3.3, 23.5, "Supply Voltage: 3.3 V", "Temperature: 23.5 C"},
    };
    for (const SupplyCase& c : cases) {
        const Bytes frame = patched(ex::ecef_pos_velocity_status, 64, {c.voltage, c.temperature});
        const PositionFrame p = position(frame);
        // Exact comparison works because dividing by 50 rounds to the same double as the literal.
        // Multiplying by 0.02 can differ in the last bit and would fail here.
        EXPECT_EQ(p.rx_u, c.rx_u);
        EXPECT_EQ(p.rx_temp, c.rx_temp);
        DecoderDisplay d;
        feed(d, frame);
        EXPECT_EQ(d.d_voltage, c.voltage_text);
        EXPECT_EQ(d.d_temp, c.temp_text);
    }
}

struct PosStatCase {
    const char* name;
    const Bytes* frame;
    Bytes position;  // raw position fields from offset 9: 11 bytes LLH, 12 ECEF
    std::uint8_t pdop, status;
    int pos_stat;
    const char* text;
};

// The first matching rule wins: all raw position bytes zero gives 0, then PDOP zero gives 1, then
// bit 4 of the status byte gives 3, and anything else gives 2. The order matters, as the first
// case meets all three conditions and must still show "No pos".
TEST(MessageSet, PositionStateTestedInOrder) {
    const Bytes llh_zero(11, 0x00);
    const Bytes ecef_zero(12, 0x00);
    const Bytes height_only = {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00};
    // Just the sign bit of z is set, which must count as a position; a test that masks the sign
    // would take it for zero. Status 0xEF in the last case sets every bit except bit 4.
    const Bytes z_sign_only = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x80};
    const PosStatCase cases[] = {
        {"LLH all zero beats PDOP 0", &ex::llh_pos, llh_zero, 0, 0x10, 0, "PVT Stat: No pos"},
        {"ECEF all zero with a PDOP", &ex::ecef_pos, ecef_zero, 8, 0x10, 0, "PVT Stat: No pos"},
        {"PDOP 0 beats verified", &ex::llh_pos, height_only, 0, 0x10, 1, "PVT Stat: Propag pos"},
        {"verified", &ex::ecef_pos, z_sign_only, 1, 0x10, 3, "PVT Stat: Verif GPS pos"},
        {"GPS", &ex::ecef_pos, z_sign_only, 1, 0xEF, 2, "PVT Stat: GPS pos"},
    };
    for (const PosStatCase& c : cases) {
        Bytes frame = patched(*c.frame, 9, c.position);
        // PDOP and status follow the position directly, at offsets 20 and 21 for LLH (9 + 11) and
        // 21 and 22 for ECEF (9 + 12), so one expression serves both layouts.
        frame = patched(frame, 9 + c.position.size(), {c.pdop, c.status});
        EXPECT_EQ(position(frame).pos_stat, c.pos_stat) << c.name;
        DecoderDisplay d;
        feed(d, frame);
        EXPECT_EQ(d.d_poss, c.text) << c.name;
    }
}

// The names the tools print beside the codes; the display texts above are
// these behind their captions.
TEST(MessageSet, PositionStateAndPropagationTimeNames) {
    using kestrin::pos_stat_name;
    using kestrin::propag_time_name;
    const std::pair<std::string, std::string> cases[] = {
        {pos_stat_name(0), "No pos"},  {pos_stat_name(1), "Propag pos"},
        {pos_stat_name(2), "GPS pos"}, {pos_stat_name(3), "Verif GPS pos"},
        {pos_stat_name(4), ""},        {pos_stat_name(-1), ""},
        {propag_time_name(0), "<60"},  {propag_time_name(1), "<150"},
        {propag_time_name(2), "<600"}, {propag_time_name(3), ">=600"},
        {propag_time_name(4), ""},     {propag_time_name(-1), ""},
    };
    // Both sides are strings, so the characters are compared and not pointers. Codes outside 0 to
    // 3, negative ones included, give an empty name.
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(name, expected);
    }
}

// The two bytes a channel takes in the frame and what its bar should show. The low six bits of
// entry are cn0, bit 6 is pvt and bit 7 is verif: 0x6D is 64 + 45, so pvt with cn0 45.
struct ChannelCase {
    std::uint8_t prn, entry;
    const char* prn_text;
    const char* cn0_text;
    const char* colour;
    int height;
};

TEST(MessageSet, ChannelEntriesMoveBarsAndSetTexts) {
    const ChannelCase cases[] = {
        {0x1F, 0x6D, "31", "45", "yellow", 45},  // pvt only
        {0x05, 0xC0, "5", "0", "green", 0},      // pvt and verif, no height
        {0x0C, 0xA8, "12", "40", "cyan", 40},    // verif only
        {0x01, 0x3F, "1", "63", "blue", 63},     // neither, highest bar
        {0xFF, 0x00, "255", "0", "blue", 0},
    };
    // Each case on channel 0 and on channel 14, the other channels empty.
    for (const std::size_t k : {std::size_t{0}, std::size_t{14}}) {
        for (const ChannelCase& c : cases) {
            DecoderDisplay d;
            // The 15 channels take two bytes each from offset 34 to 63, so 30 zero bytes cover
            // them all and bring the bars to zero height before the case is shown.
            feed(d, patched(ex::ecef_pos_velocity_status, 34, Bytes(30, 0x00)));
            // For channel 14 the pair lies at 34 + 28 = 62 and 63, directly before the voltage
            // byte at 64, so an index error at the upper end would show here.
            feed(d, patched(ex::ecef_pos_velocity_status, 34 + 2 * k, {c.prn, c.entry}));
            const kestrin::ChannelView& v = d.channels[k];
            const int left = 50 + 30 * static_cast<int>(k);
            EXPECT_EQ(v.x0, left);
            EXPECT_EQ(v.x1, left + 25);
            // y grows downwards: the bottom stays at 70 and the top rises by cn0, so 45 gives 25
            // and the highest value, 63, gives 7.
            EXPECT_EQ(v.y0, 70 - c.height) << c.prn_text;
            EXPECT_EQ(v.y1, 70);
            EXPECT_EQ(v.colour, c.colour) << c.prn_text;
            EXPECT_EQ(v.prn, c.prn_text);
            EXPECT_EQ(v.cn0, c.cn0_text);
        }
    }
}

// The first three channels of the example cover pvt alone, both flags and verif alone, so swapped
// flag bits cannot pass.
TEST(MessageSet, ChannelFlagsDecoded) {
    const PositionFrame p = position(ex::ecef_pos_velocity_status);
    EXPECT_EQ(p.channels[0].prn, 31);
    EXPECT_EQ(p.channels[0].cn0, 45);
    EXPECT_TRUE(p.channels[0].pvt);
    EXPECT_FALSE(p.channels[0].verif);
    EXPECT_TRUE(p.channels[1].pvt);
    EXPECT_TRUE(p.channels[1].verif);
    EXPECT_FALSE(p.channels[2].pvt);
    EXPECT_TRUE(p.channels[2].verif);
}

// ---------------------------------------------------------------- what a kind leaves alone

TEST(MessageSet, LlhPosLeavesEcefVelocitySupplyAndChartAsTheyWere) {
    DecoderDisplay d;
    feed(d, ex::ecef_pos_velocity_status);
    // A copy taken between the two frames is the reference. The first frame gave the kept fields
    // and bars real values, so clearing them would be noticed too.
    const DecoderDisplay before = d;
    feed(d, ex::llh_pos);
    const Field kept[] = {
        &DecoderDisplay::d_x,    &DecoderDisplay::d_y,       &DecoderDisplay::d_z,
        &DecoderDisplay::d_vx,   &DecoderDisplay::d_vy,      &DecoderDisplay::d_vz,
        &DecoderDisplay::d_gdop, &DecoderDisplay::d_current, &DecoderDisplay::d_voltage,
        &DecoderDisplay::d_temp, &DecoderDisplay::sn_status, &DecoderDisplay::error1};
    for (const Field f : kept) {
        EXPECT_EQ(d.*f, before.*f);
    }
    // Putting each set of channels into a fresh display makes all texts equal, so snapshot then
    // compares nothing but the chart.
    DecoderDisplay chart_only_before;
    chart_only_before.channels = before.channels;
    DecoderDisplay chart_only_after;
    chart_only_after.channels = d.channels;
    EXPECT_EQ(snapshot(chart_only_after), snapshot(chart_only_before));
    // Shows that the second frame did reach the display; without this the checks above would also
    // pass if it had been ignored.
    EXPECT_NE(d.d_lat, before.d_lat);
}

// Texts from an earlier kind stay beside the new ones: latitude and height survive an ECEF frame.
// Fields that no frame has carried so far still hold their bare captions.
TEST(MessageSet, EcefKindsLeaveWhatTheyDoNotCarry) {
    DecoderDisplay d;
    feed(d, ex::llh_pos);
    feed(d, ex::ecef_pos);
    EXPECT_EQ(d.d_lat, "lat:     50.00000000 deg");
    EXPECT_EQ(d.d_h, "h:    300.2500000 m");
    EXPECT_EQ(d.d_vx, "vx: ");
    EXPECT_EQ(d.d_gdop, "GDOP: ");
    EXPECT_EQ(d.d_x, "x:    3980000.500 m");
    feed(d, ex::ecef_pos_velocity);
    // The velocity kind has no voltage or channel data, so these keep their initial state even
    // after three position frames.
    EXPECT_EQ(d.d_voltage, "Supply Voltage: ");
    EXPECT_EQ(d.channels[0].prn, "");
}

}  // namespace
