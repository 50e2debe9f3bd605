// kestrin_decode --json: one object per good frame in arrival order, every
// decoded value with its unit in the key, read back with a strict reader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "tests/tools/decode_fixture.h"
#include "tests/tools/json_reader.h"
#include "tools/kestrin_decode/frame_json.h"

namespace {

using namespace kestrin_test;
namespace ex = kestrin_test;

using Expected = std::variant<double, std::string, bool, std::nullptr_t>;

// One expected member of a JSON object. The type held by value selects both the JSON type and the
// comparison in expect_field.
struct Field {
    std::string key;
    // Strings are wrapped in std::string because a bare literal can turn into bool under the older
    // variant conversion rules. Whole numbers are written as 5.0 because an int does not select
    // double. A nullptr stands for JSON null.
    Expected value;
};

// One frame and what its JSON line must hold. Fields need not be complete: a member that is
// neither in fields nor in absent goes unchecked, so absent is what pins down members of other
// kinds leaking in.
struct JsonCase {
    std::string name;
    Bytes frame;
    std::string kind;
    std::vector<Field> fields;
    std::vector<std::string> absent;
};

// Looks up one member and checks its type before its value, so that a number written as a string
// fails instead of being compared with the reader's default 0. A failed ASSERT leaves only this
// function; the caller carries on with its next field.
void expect_field(const JsonValue& obj, const Field& f, const std::string& where) {
    const JsonValue* v = obj.find(f.key);
    ASSERT_NE(v, nullptr) << where << ": no " << f.key;
    if (const auto* d = std::get_if<double>(&f.value)) {
        ASSERT_EQ(v->type, JsonValue::Type::number) << where << ": " << f.key;
        EXPECT_EQ(v->number, *d) << where << ": " << f.key;  // exact: shortest round trip
    } else if (const auto* s = std::get_if<std::string>(&f.value)) {
        ASSERT_EQ(v->type, JsonValue::Type::string) << where << ": " << f.key;
        EXPECT_EQ(v->string, *s) << where << ": " << f.key;
    } else if (const auto* b = std::get_if<bool>(&f.value)) {
        ASSERT_EQ(v->type, JsonValue::Type::boolean) << where << ": " << f.key;
        EXPECT_EQ(v->boolean, *b) << where << ": " << f.key;
    } else {
        // Reached for nullptr alone. The member has to be present with the value null; a missing
        // key has already failed above.
        EXPECT_EQ(v->type, JsonValue::Type::null) << where << ": " << f.key;
    }
}

// The fields every position kind carries, for the example frames' common
// time block and the ECEF frames' status byte 05.
std::vector<Field> ecef_fields() {
    // The values are exact binary fractions, such as 3980000.5 and -1000000.25, so they can be
    // compared without a tolerance.
    return {{"tow_s", 345600.0},  {"wn", 300.0},
            {"x_m", 3980000.5},   {"y_m", -1000000.25},
            {"z_m", 4966000.0},   {"pdop", 2.0},
            {"pos_stat", 2.0},    {"pos_stat_name", std::string("GPS pos")},
            {"status", 5.0},      {"sats", 5.0},
            {"verified", false},  {"ant_current", false},
            {"propag_time", 0.0}, {"propag_time_name", std::string("<60")}};
}

// Takes a by value and returns the extended copy, so the shared lists passed in stay as they are
// and calls can be nested.
std::vector<Field> plus(std::vector<Field> a, const std::vector<Field>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Shared by the two kinds that carry velocity; the status kind adds its voltage and temperature on
// top.
const std::vector<Field> velocity_fields = {
    {"vx_mps", -1.5}, {"vy_mps", 0.25}, {"vz_mps", 7.0}, {"gdop", 2.5}, {"rx_i_ma", 120.0}};

// The order of this table is the order of the frames in the input, and so of the lines expected
// back. Each group tries known codes as well as codes outside the name tables, where the number is
// kept and the name is null. Error code 0 differs: it is in the table, with an empty string as its
// name.
std::vector<JsonCase> json_cases() {
    // The 7 bytes from offset 2 are the time block: 46 bits of time of week and 10 bits of week.
    // All ones give (2^46 - 1) / 2^26 seconds, just under 1048576, and week 1023. The extremes
    // case then patches the position from offset 9: latitude 0x80000000 is -2^31 / 2^23 = -256
    // degrees, and height 0xFFFFFF is 16777215 / 4 = 4194303.75 m.
    const Bytes time_all_ff = ex::patched(ex::llh_pos, 2, Bytes(7, 0xFF));
    return {
        {"error report",
         ex::error_report_5,
         "error_report",
         {{"error", 5.0}, {"error_name", std::string("MRAM_ERROR")}},
         {}},
        {"error code 0 has the empty name",
         with_crc({0x70, 0x04, 0x00}),
         "error_report",
         {{"error", 0.0}, {"error_name", std::string()}},
         {}},
        {"error code outside the table",
         with_crc({0x70, 0x04, 0x07}),
         "error_report",
         {{"error", 7.0}, {"error_name", nullptr}},
         {}},
        {"settings report",
         ex::settings_report,
         "settings_report",
         {{"serial", std::string("A001")},
          {"model", 3.0},
          {"model_name", std::string("Flight Model")},
          {"message", 4.0},
          {"message_name", std::string("ECEF Position & Velocity & Status")},
          {"period_s", 1.0},
          {"antenna", 1.0},
          {"antenna_name", std::string("Antenna Voltage: ON,  LNA 1")}},
         {}},
        {"settings codes outside their tables",
         ex::patched(ex::settings_report, 6, {0x00, 0x05, 0x58, 0x02, 0x04}),
         "settings_report",
         {{"model", 0.0},
          {"model_name", nullptr},
          {"message", 5.0},
          {"message_name", nullptr},
          {"period_s", 600.0},
          {"antenna", 4.0},
          {"antenna_name", nullptr}},
         {}},
        {"LLH_POS",
         ex::llh_pos,
         "LLH_POS",
         {{"tow_s", 345600.0},
          {"wn", 300.0},
          {"lat_deg", 50.0},
          {"lon_deg", -14.5},
          {"h_m", 300.25},
          {"pdop", 1.5},
          {"pos_stat", 3.0},
          {"pos_stat_name", std::string("Verif GPS pos")},
          {"status", 119.0},  // 0x77
          {"sats", 7.0},
          {"verified", true},
          {"ant_current", true},
          {"propag_time", 1.0},
          {"propag_time_name", std::string("<150")}},
         {"x_m", "vx_mps", "channels"}},
        {"LLH_POS extremes keep full precision",
         ex::patched(time_all_ff, 9, {0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}),
         "LLH_POS",
         {{"tow_s", std::ldexp(std::pow(2.0, 46) - 1, -26)},
          {"wn", 1023.0},
          {"lat_deg", -256.0},
          {"lon_deg", 0.0},
          {"h_m", 4194303.75}},
         {}},
        {"ECEF_POS", ex::ecef_pos, "ECEF_POS", ecef_fields(), {"lat_deg", "vx_mps", "rx_u_v"}},
        {"ECEF_POS_VELOCITY",
         ex::ecef_pos_velocity,
         "ECEF_POS_VELOCITY",
         plus(ecef_fields(), velocity_fields),
         {"channels", "rx_u_v", "temp_c"}},
        {"ECEF_POS_VELOCITY_STATUS",
         ex::ecef_pos_velocity_status,
         "ECEF_POS_VELOCITY_STATUS",
         plus(plus(ecef_fields(), velocity_fields), {{"rx_u_v", 3.3}, {"temp_c", -3.5}}),
         {"lat_deg"}},
        {"temperature FA",
         ex::patched(ex::ecef_pos_velocity_status, 65, {0xFA}),
         "ECEF_POS_VELOCITY_STATUS",
         {{"temp_c", -3.0}},
         {}},
        {"frame of no kind",
         {0x70, 0x05, 0x00, 0x00, 0xF2},
         "unknown",
         {{"length", 5.0}, {"frame_hex", std::string("70050000F2")}},
         {"tow_s"}},
    };
}

// Sends all cases through the program as one capture, so it also shows that a frame's line does
// not depend on its neighbours and that dropped bytes leave no line behind.
TEST_F(KestrinDecode, JsonLinesCarryEveryDecodedValue) {
    const std::vector<JsonCase> cases = json_cases();
    Bytes input = {0x00, 0x70, 0x02};  // junk and an abandoned start make no lines
    for (const JsonCase& c : cases) {
        input.insert(input.end(), c.frame.begin(), c.frame.end());
    }
    // A frame with one bit of its last byte flipped fails the CRC. It comes last and adds no line,
    // so the count below still equals the number of cases.
    Bytes bad = ex::llh_pos;
    bad.back() ^= 0x01;
    input.insert(input.end(), bad.begin(), bad.end());

    const Outcome r = run({"--json", capture(input).string()});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = text_lines(r.out);
    // Has to stop the test on a mismatch: the loop indexes lines by case number, and one line too
    // few or too many would pair cases with the wrong lines.
    ASSERT_EQ(lines.size(), cases.size()) << r.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const JsonCase& c = cases[i];
        const auto obj = JsonReader::parse(lines[i]);
        ASSERT_TRUE(obj && obj->type == JsonValue::Type::object) << c.name << ": " << lines[i];
        // Calling front() on an empty vector is undefined, so this must come first.
        ASSERT_FALSE(obj->keys.empty());
        // Uses the reader's list of keys in reading order, since its map sorts them and would lose
        // which came first.
        EXPECT_EQ(obj->keys.front(), "kind") << c.name;
        expect_field(*obj, {"kind", c.kind}, c.name);
        for (const Field& f : c.fields) {
            expect_field(*obj, f, c.name);
        }
        for (const std::string& key : c.absent) {
            EXPECT_EQ(obj->find(key), nullptr) << c.name << ": has " << key;
        }
    }
}

// Calls FrameJson directly on a frame's bytes, without starting the program, to look inside the
// channels array that the line test leaves out.
TEST(FrameJson, StatusKindGivesFifteenChannelObjects) {
    const auto obj = JsonReader::parse(kestrin::FrameJson{}(ex::ecef_pos_velocity_status.data(),
                                                            ex::ecef_pos_velocity_status.size()));
    ASSERT_TRUE(obj);
    const JsonValue* channels = obj->find("channels");
    ASSERT_NE(channels, nullptr);
    ASSERT_EQ(channels->type, JsonValue::Type::array);
    // Also guards the indexing below, which goes up to channel 14.
    ASSERT_EQ(channels->array.size(), 15u);
    struct Channel {
        std::size_t k;
        double prn, cn0;
        bool pvt, verif;
    };
    // Samples the first three channels and the last. Together they cover the four combinations of
    // pvt and verif, and channel 14 shows that an all-zero channel is still written out.
    const Channel expected[] = {
        {0, 31, 45, true, false},
        {1, 5, 0, true, true},
        {2, 12, 40, false, true},
        {14, 0, 0, false, false},
    };
    for (const Channel& e : expected) {
        const JsonValue& ch = channels->array[e.k];
        const std::string where = "channel " + std::to_string(e.k);
        expect_field(ch, {"prn", e.prn}, where);
        expect_field(ch, {"cn0_dbhz", e.cn0}, where);
        expect_field(ch, {"pvt", e.pvt}, where);
        expect_field(ch, {"verif", e.verif}, where);
    }
}

// Code points of UTF-8 text (the reader hands strings back as UTF-8).
std::vector<unsigned> code_points(const std::string& s) {
    // Handles one-byte and two-byte sequences, up to U+07FF. That is enough here, as serial bytes
    // come back as U+0000 to U+00FF.
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
        } else {
            // The lead byte gives five bits and the next byte six: C3 A9 becomes (3 << 6) | 0x29 =
            // 0xE9. The ++i steps over the second byte so that the loop does not read it again.
            out.push_back(((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3Fu));
        }
    }
    return out;
}

TEST(FrameJson, SerialNumberKeepsEveryByteExactAndTheLinePlain) {
    // Four consecutive values fill one serial number, so 64 frames try all 256 byte values.
    for (unsigned first = 0; first < 256; first += 4) {
        const Bytes serial = {
            static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first + 1),
            static_cast<std::uint8_t>(first + 2), static_cast<std::uint8_t>(first + 3)};
        const Bytes frame = ex::patched(ex::settings_report, 2, serial);
        const std::string line = kestrin::FrameJson{}(frame.data(), frame.size());
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Made unsigned because plain char may be signed, and bytes from 0x80 up would then
            // compare as negative.
            const auto c = static_cast<unsigned char>(line[i]);
            ASSERT_TRUE(c >= 0x20 && c != 0x7F) << "raw control " << int(c) << " in " << line;
            // In UTF-8 the control characters U+0080 to U+009F are C2 80 to C2 9F. From C2 A0 on
            // the characters are allowed to stand unescaped.
            const bool c1 =
                c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0;
            ASSERT_FALSE(c1) << "raw C1 control in " << line;
        }
        const auto obj = JsonReader::parse(line);
        ASSERT_TRUE(obj) << line;
        const JsonValue* s = obj->find("serial");
        ASSERT_NE(s, nullptr);
        // Each serial byte is expected back as the code point of the same number, so byte 0xE9
        // reads as U+00E9. This keeps bytes distinct even when they are not valid text.
        EXPECT_EQ(code_points(s->string), std::vector<unsigned>(serial.begin(), serial.end()))
            << line;
    }
}

}  // namespace
