// The hub's core without sockets: frames from the bus shown with the
// decoder's own texts, unit state, topics, bounded history, users.
#include "tools/kestrin_hub/hub_core.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "decoder/frame_reader.h"
#include "tests/hub/bus_fixture.h"
#include "tests/report/sim_capture.h"
#include "tools/kestrin_decode/frame_json.h"
#include "tools/kestrin_hub/bus_frame.h"
#include "tools/kestrin_hub/hub_options.h"
#include "tools/kestrin_hub/user_auth.h"
#include "tools/kestrin_hub/utc_text.h"

namespace {

using namespace kestrin::hub;
namespace json = boost::json;

// Runs the capture through one ComState, byte by byte, since the reader carries a half-read frame
// over from one call to the next. Each message is copied out at frame_ready, before the same state
// takes the bytes that follow. Bytes that never complete a frame add nothing, so a capture cut in
// the middle simply yields fewer frames.
std::vector<std::vector<std::uint8_t>> frames_of(const std::string& capture) {
    std::vector<std::vector<std::uint8_t>> out;
    kestrin::ComState cs;
    for (const char c : capture) {
        // The cast keeps bytes above 0x7F as 128..255 where plain char is signed.
        if (kestrin::frame_reader_step(cs, static_cast<std::uint8_t>(c)) ==
            kestrin::FrameStep::frame_ready) {
            out.push_back(cs.message);
        }
    }
    return out;
}

// Gives the JSON form of one raw frame, the same text the tests then parse for bus_frame or hand
// to the hub as bus messages.
std::string json_of(const std::vector<std::uint8_t>& frame) {
    return kestrin::FrameJson{}(frame.data(), frame.size());
}

// Compares two displays through a table of member pointers, so one loop covers the string fields
// listed. A text field added to DecoderDisplay is compared only once it is listed here too. The
// checks are EXPECTs, so one call reports every difference and the caller goes on.
void expect_same_texts(const kestrin::DecoderDisplay& a, const kestrin::DecoderDisplay& b) {
    const std::string kestrin::DecoderDisplay::*fields[] = {
        &kestrin::DecoderDisplay::sn_status,
        &kestrin::DecoderDisplay::antenna_status,
        &kestrin::DecoderDisplay::message_status,
        &kestrin::DecoderDisplay::error1,
        &kestrin::DecoderDisplay::error2,
        &kestrin::DecoderDisplay::error3,
        &kestrin::DecoderDisplay::d_wn,
        &kestrin::DecoderDisplay::d_tow,
        &kestrin::DecoderDisplay::d_lat,
        &kestrin::DecoderDisplay::d_lon,
        &kestrin::DecoderDisplay::d_h,
        &kestrin::DecoderDisplay::d_x,
        &kestrin::DecoderDisplay::d_y,
        &kestrin::DecoderDisplay::d_z,
        &kestrin::DecoderDisplay::d_vx,
        &kestrin::DecoderDisplay::d_vy,
        &kestrin::DecoderDisplay::d_vz,
        &kestrin::DecoderDisplay::d_poss,
        &kestrin::DecoderDisplay::d_pvtsat,
        &kestrin::DecoderDisplay::d_pdop,
        &kestrin::DecoderDisplay::d_gdop,
        &kestrin::DecoderDisplay::d_apowered,
        &kestrin::DecoderDisplay::d_propagt,
        &kestrin::DecoderDisplay::d_voltage,
        &kestrin::DecoderDisplay::d_current,
        &kestrin::DecoderDisplay::d_temp,
    };
    for (const auto f : fields) {
        EXPECT_EQ(a.*f, b.*f);
    }
    // The index k is printed on failure to tell which channel differs. The loop runs to the size
    // of a.channels and reads b at the same indexes.
    for (std::size_t k = 0; k < a.channels.size(); ++k) {
        EXPECT_EQ(a.channels[k].y0, b.channels[k].y0) << k;
        EXPECT_EQ(a.channels[k].colour, b.channels[k].colour) << k;
        EXPECT_EQ(a.channels[k].prn, b.channels[k].prn) << k;
        EXPECT_EQ(a.channels[k].cn0, b.channels[k].cn0) << k;
    }
}

// Every kind of frame, sent as its JSON object and read back, gives the hub
// exactly the texts the decoder window shows for its bytes.
TEST(BusFrame, EveryKindShowsTheDecoderWindowsTexts) {
    for (int message = 1; message <= 4; ++message) {
        kestrin::sim::SimConfig config;
        config.start.message = static_cast<std::uint8_t>(message);
        // Error frames have to occur in the capture, otherwise the bit for errors in kinds_seen
        // would stay unset and the last check would fail.
        config.error_every = 7;
        // The serial mixes printable characters with a control byte and one above 0x7F. Both must
        // come through JSON escaping and parsing with the same text as the direct path.
        config.start.serial = {'A', 0x01, 0xE9, '9'};
        const auto frames = frames_of(kestrin_test::simulated_capture(30, config));
        // More frames than the 30 asked for means that other kinds stand between the positions. It
        // also keeps the loop below from passing on an empty list.
        ASSERT_GT(frames.size(), 30u);
        // Both displays live across the whole capture, because a frame changes only part of the
        // texts. Comparing after each frame then also shows a text that one path left standing and
        // the other replaced.
        kestrin::DecoderDisplay from_bytes, from_json;
        int kinds_seen = 0;
        for (const auto& f : frames) {
            kestrin::show_frame(f.data(), f.size(), from_bytes);
            const json::value v = json::parse(json_of(f));
            const auto bus = bus_frame(v.as_object());
            ASSERT_TRUE(bus.has_value()) << json_of(f);
            // The kinds are tested in turn and each sets its own bit: 1 for a position, 2 for
            // settings, 4 for an error.
            if (bus->position) {
                kestrin::show_position(*bus->position, from_json);
                kinds_seen |= 1;
            } else if (bus->settings) {
                kestrin::show_settings(*bus->settings, from_json);
                kinds_seen |= 2;
            } else if (bus->error) {
                kestrin::show_error(*bus->error, from_json);
                kinds_seen |= 4;
            }
            expect_same_texts(from_bytes, from_json);
        }
        // 7 is 1 | 2 | 4, so a capture lacking any one of the three kinds fails here even though
        // its texts agreed.
        EXPECT_EQ(kinds_seen, 7) << "message " << message;
    }
}

// Starts from an object that is accepted, so a refusal further down can come only from the one
// change made to it.
TEST(BusFrame, MalformedObjectsAreRefused) {
    const auto frames = frames_of(kestrin_test::simulated_capture(3));
    const std::string good = json_of(frames.back());
    ASSERT_TRUE(bus_frame(json::parse(good).as_object()).has_value());
    // Each pair is a piece of the good text and its replacement, chosen so that the result is
    // still valid JSON and the refusal has to come from bus_frame, not the parser. A spare key
    // takes over the old value: "sats":7 becomes "sats":"7","x":7, a string where a number
    // belongs. The channels row puts an empty object before the first channel.
    const std::pair<std::string, std::string> breaks[] = {
        {"\"kind\":\"ECEF_POS_VELOCITY_STATUS\"", "\"kind\":\"NO_SUCH_KIND\""},
        {"\"sats\":", "\"sats\":\"7\",\"x\":"},
        {"\"temp_c\":", "\"temp_c\":\"hot\",\"y\":"},
        {"\"channels\":[{", "\"channels\":[{},{"},
        {"\"pos_stat\":", "\"pos_stat\":99,\"q\":"},
    };
    for (const auto& [from, to] : breaks) {
        std::string bad = good;
        const std::size_t at = bad.find(from);
        // If the frame's JSON is ever written differently, the test stops here and names the
        // missing piece; replace with npos would throw instead.
        ASSERT_NE(at, std::string::npos) << from;
        bad.replace(at, from.size(), to);
        const json::value v = json::parse(bad);
        EXPECT_FALSE(bus_frame(v.as_object()).has_value()) << bad;
    }
}

// Checks both directions at millisecond precision. The parsed values are compared exactly, so
// reading back must give the very double that the literal gives.
TEST(UtcText, RoundTripsAndRefusesOtherText) {
    EXPECT_EQ(utc_text(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(utc_text(1797460397.123), "2026-12-16T22:33:17.123Z");
    EXPECT_EQ(parse_utc_text("2026-12-16T22:33:17.123Z").value(), 1797460397.123);
    EXPECT_EQ(parse_utc_text("2024-02-29T00:00:00.000Z").value(), 1709164800.0);
    // Times before 1970 show the rounding: -0.0004 s rounds to 0 ms and prints as the epoch
    // without a minus sign, while -0.001 s is a full millisecond and must borrow from the previous
    // day.
    EXPECT_EQ(utc_text(-0.0004), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(utc_text(-0.001), "1969-12-31T23:59:59.999Z");
    // Near misses of the one accepted form: a space for the T, no fraction or zone, month 13, a
    // fraction without digits, trailing text, and a day that February lacks. The leap day is
    // refused here only because its milliseconds are missing; with .000 it was accepted above.
    for (const char* bad :
         {"", "2026-12-16 22:33:17.000Z", "2026-12-16T22:33:17", "2026-13-01T00:00:00.000Z",
          "2026-12-16T22:33:17.Z", "2026-12-16T22:33:17.1Zx", "2024-02-29T00:00:00Z",
          "2026-02-30T00:00:00.000Z"}) {
        EXPECT_FALSE(parse_utc_text(bad).has_value()) << bad;
    }
}

TEST(Topic, SplitsPrefixUnitAndLeafTakingAnyNameAsText) {
    // Both results are string_views. The calls near the end pass temporary strings, so nothing
    // reads the views after those.
    std::string_view unit, leaf;
    EXPECT_TRUE(split_topic("kestrin/bench-3/fix", "kestrin", unit, leaf));
    EXPECT_EQ(unit, "bench-3");
    EXPECT_EQ(leaf, "fix");
    EXPECT_TRUE(split_topic("lab/a/b/c/x/<script>alert(1)</script>/health", "lab/a/b/c", unit,
                            leaf) == false);  // '/' inside the name makes it another topic shape
    // The backslash keeps the markup in one topic level, so the name is accepted and handed back
    // unchanged. Whoever shows a unit name must therefore treat it as plain text.
    EXPECT_TRUE(split_topic("kestrin/<script>alert(1)<\\script>/health", "kestrin", unit, leaf));
    EXPECT_EQ(unit, "<script>alert(1)<\\script>");
    // The prefix has to match whole levels, so kestrinx does not count as kestrin. The unit may
    // not be empty, and exactly one leaf has to follow it.
    EXPECT_FALSE(split_topic("kestrinx/u/fix", "kestrin", unit, leaf));
    EXPECT_FALSE(split_topic("kestrin//fix", "kestrin", unit, leaf));
    EXPECT_FALSE(split_topic("kestrin/u", "kestrin", unit, leaf));
    EXPECT_FALSE(split_topic("kestrin/u/fix/more", "kestrin", unit, leaf));
    // 0xFF and 0xFE cannot occur in UTF-8, so such a name is refused. The two lines after it fix
    // the length limit from both sides: 129 characters fail, 128 pass.
    EXPECT_FALSE(split_topic("kestrin/\xff\xfe/fix", "kestrin", unit, leaf));
    EXPECT_FALSE(split_topic("kestrin/" + std::string(129, 'a') + "/fix", "kestrin", unit, leaf));
    EXPECT_TRUE(split_topic("kestrin/" + std::string(128, 'a') + "/fix", "kestrin", unit, leaf));
}

// Feeds three hours at two values a second, 21600 in all, of which about 3600 may remain.
TEST(History, KeepsOneHourAtOneValueASecondWhateverArrives) {
    History h;
    for (int i = 0; i < 3 * 3600; ++i) {
        h.add(1000 + i, i);
        h.add(1000 + i + 0.5, i + 0.5);  // a second value in the same second replaces the first
    }
    // An hour with a sample at both ends holds 3601 values, hence the range of 3600 to 3601. This
    // is an ASSERT because the lines below read back() and front().
    ASSERT_LE(h.samples().size(), 3601u);
    EXPECT_GE(h.samples().size(), 3600u);
    // The last pair added is 10799 and 10799.5, and the later one must have won.
    EXPECT_EQ(h.samples().back().v, 3 * 3600 - 1 + 0.5);
    EXPECT_GE(h.samples().front().t, h.samples().back().t - 3600);
    // A late sample older than the newest does not overwrite it.
    h.add(1000, -1);
    EXPECT_EQ(h.samples().back().v, 3 * 3600 - 1 + 0.5);
}

// The hub fed the bus messages of a simulated unit: its tile values are
// those of the frames, the decoder texts those of the window.
TEST(HubCore, UnitStateFollowsTheFramesOfTheBus) {
    kestrin::sim::SimConfig config;
    config.error_every = 5;
    const auto frames = frames_of(kestrin_test::simulated_capture(20, config));
    std::string lines;
    kestrin::DecoderDisplay window;
    // One pass builds both sides of the comparison: the JSON lines from which the bus messages are
    // made, and the display the decoder window would have at the end.
    for (const auto& f : frames) {
        lines += json_of(f) + "\n";
        kestrin::show_frame(f.data(), f.size(), window);
    }
    HubCore hub({});
    const double t0 = 1797460000;
    hub.on_message("kestrin/bench-1/online", "true", t0);
    hub.on_message("kestrin/bench-1/port",
                   R"({"state":"open","port":"COM4","cause":null,"t":"2026-12-16T22:00:00.000Z"})",
                   t0);
    // The frames arrive 30 seconds after the first messages, so the snapshot at t0 + 31 is taken
    // one second after the newest data.
    for (const auto& m : kestrin_test::bus_messages(lines, t0)) {
        hub.on_message("kestrin/bench-1/" + m.leaf, m.payload, t0 + 30);
    }
    // Neither of these two may create a unit: the first has a valid payload under a foreign
    // prefix, the second the right prefix but a payload that is not JSON. The count of 1 below
    // covers both.
    hub.on_message("elsewhere/bench-2/fix", kestrin_test::bus_messages(lines, t0)[1].payload, t0);
    hub.on_message("kestrin/bench-3/fix", "{not json", t0);
    ASSERT_EQ(hub.units().size(), 1u);
    // u refers into the hub's own map, so the checks through it are made before further messages
    // are fed in.
    const UnitState& u = hub.units().at("bench-1");
    expect_same_texts(u.display, window);
    EXPECT_EQ(u.online, true);
    EXPECT_EQ(u.port_state, "open");
    EXPECT_EQ(u.port_name, "COM4");
    // The expected tile values come from decoding the raw bytes again. decode_position gives
    // nothing for other kinds of frame, so last ends up as the newest position.
    std::optional<kestrin::PositionFrame> last;
    for (const auto& f : frames) {
        if (auto p = kestrin::decode_position(f.data(), f.size())) {
            last = p;
        }
    }
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(u.temperature, last->rx_temp);
    EXPECT_EQ(u.voltage, last->rx_u);
    EXPECT_EQ(u.current, last->rx_i);
    EXPECT_EQ(u.sats, last->sats);
    // A capture of 20 with an error every 5 gives 20 / 5 = 4 entries.
    EXPECT_EQ(u.errors.size(), 4u);
    EXPECT_EQ(u.errors.front().text, window.error1);

    const json::value page = json::parse(hub.snapshot_json(t0 + 31));
    const json::object& tile = page.at("units").at(0).as_object();
    EXPECT_EQ(tile.at("name").as_string(), "bench-1");
    // to_number is used because JSON keeps a whole number as an integer, on which as_double would
    // throw.
    EXPECT_EQ(tile.at("temp").to_number<double>(), last->rx_temp);
    EXPECT_EQ(tile.at("display").at("temp").as_string(), window.d_temp);
    EXPECT_EQ(tile.at("channels").as_array().size(), 15u);
    EXPECT_FALSE(tile.at("spark").at("voltage").as_array().empty());
    // Updates name the changed units once, then nothing until the next change.
    EXPECT_NE(hub.take_updates_json(t0 + 31).find("bench-1"), std::string::npos);
    // Taking the updates also clears the list of changed units, so a second call without a message
    // in between gives an empty string rather than an empty object.
    EXPECT_EQ(hub.take_updates_json(t0 + 32), "");
    hub.on_message("kestrin/bench-1/online", "false", t0 + 40);
    EXPECT_EQ(hub.units().at("bench-1").online, false);
    // online_since takes the time of the message that changed the state, not the time of the first
    // message at t0.
    EXPECT_EQ(hub.units().at("bench-1").online_since, t0 + 40);
}

// An LLH fix whose longitude lies beyond 180 degrees (the frame's field
// spans +-256, and a publisher may pass it on as it came) is shown within
// -180..180.
TEST(HubCore, LongitudesAreShownWithin180) {
    kestrin::sim::SimConfig config;
    config.start.message = 1;  // LLH_POS
    std::string fix;
    // Keeps the JSON of the last LLH_POS frame, skipping the other kinds in the capture.
    for (const auto& f : frames_of(kestrin_test::simulated_capture(3, config))) {
        if (json_of(f).find("\"kind\":\"LLH_POS\"") != std::string::npos) {
            fix = json_of(f);
        }
    }
    ASSERT_FALSE(fix.empty());
    // 10 is the length of "lon_deg": with its quotes and colon, so at points to the first
    // character of the number. The number ends at the next comma, which requires that another
    // member follows it.
    const std::size_t at = fix.find("\"lon_deg\":") + 10;
    const std::size_t end = fix.find(',', at);
    // Values outside the range move by one full turn: 200 - 360 = -160 and -255.5 + 360 = 104.5.
    // The edge -180 stays as it is and does not become 180. These numbers are exact in binary, so
    // EXPECT_EQ can compare them.
    const std::pair<const char*, double> cases[] = {
        {"200", -160}, {"-255.5", 104.5}, {"179.5", 179.5}, {"-180", -180}};
    for (const auto& [given, shown] : cases) {
        // A new hub for each case, so a fix that was refused cannot hide behind the longitude of
        // the case before.
        HubCore hub({});
        hub.on_message("kestrin/b/fix", fix.substr(0, at) + given + fix.substr(end), 1797460000);
        ASSERT_EQ(hub.units().count("b"), 1u) << given;
        EXPECT_EQ(hub.units().at("b").lon, shown) << given;
        const json::value page = json::parse(hub.snapshot_json(1797460001));
        EXPECT_EQ(page.at("units").at(0).at("fix").at("lon").to_number<double>(), shown) << given;
    }
}

// Ten names arrive with room for three. Only the count is checked, not which of the names were
// kept.
TEST(HubCore, UnitNamesBeyondTheLimitAreIgnored) {
    HubSettings s;
    s.max_units = 3;
    HubCore hub(s);
    for (int i = 0; i < 10; ++i) {
        hub.on_message("kestrin/u" + std::to_string(i) + "/online", "true", 1);
    }
    EXPECT_EQ(hub.units().size(), 3u);
}

// Follows a password from its hashed line through parse_users to check_password, then a login
// token through Sessions.
TEST(Users, PasswordsAreCheckedAgainstSaltedHashes) {
    const std::string line = hash_password_line("ann", "correct horse", 1000);
    const std::string line2 = hash_password_line("ann", "correct horse", 1000);
    EXPECT_NE(line, line2) << "each hash has its own salt";
    EXPECT_EQ(line.find("correct"), std::string::npos);
    std::map<std::string, UserEntry> users;
    std::string error;
    // The comment line before the entry must be skipped. A failed parse stops the test, since
    // users.at below would throw.
    ASSERT_TRUE(parse_users("# lab users\n" + line + "\n", users, error)) << error;
    ASSERT_EQ(users.count("ann"), 1u);
    EXPECT_TRUE(check_password(users.at("ann"), "correct horse"));
    EXPECT_FALSE(check_password(users.at("ann"), "correct hors"));
    EXPECT_FALSE(check_password(users.at("ann"), ""));
    // Lines that must be refused, among them a bare password, a count of only 10, a hash that is
    // not hexadecimal and an empty name. The error has to give the line number so that the entry
    // can be found in a longer file.
    for (const char* bad : {"ann:plain-password", "ann:pbkdf2-sha256:10:00112233445566778899:00",
                            "ann:pbkdf2-sha256:100000:0011:zz", ":pbkdf2-sha256:1000:x:y"}) {
        std::map<std::string, UserEntry> none;
        EXPECT_FALSE(parse_users(bad, none, error)) << bad;
        EXPECT_NE(error.find("line 1"), std::string::npos);
    }
    Sessions sessions;
    const std::string token = sessions.open("ann", 100);
    // Opened at 100, the token is good at 200, refused when one character longer, and refused one
    // second past its lifetime. The moment of expiry itself is left open.
    EXPECT_EQ(sessions.user_of(token, 200), "ann");
    EXPECT_FALSE(sessions.user_of(token + "0", 200).has_value());
    EXPECT_FALSE(sessions.user_of(token, 100 + Sessions::lifetime + 1).has_value());
}

// Puts the arguments on one line for failure messages, each followed by a space, so an empty
// argument shows as two spaces in a row.
std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) {
        out += a + " ";
    }
    return out;
}

// Stands in for the file reader that parse_hub_options is given. It finds no file whatever the
// name, so the option tests do not depend on the disk.
std::optional<std::string> no_file(const std::string&) {
    return std::nullopt;
}

TEST(Options, BeyondTheLoopbackNeedsTlsAndUsers) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
    };
    const Case cases[] = {
        {{}, true},
        {{"--http", "127.0.0.1:0"}, true},
        {{"--http", "[::1]:8080"}, true},
        {{"--http", "localhost:8080"}, true},
        {{"--http", "0.0.0.0:8080"}, false},
        {{"--http", "192.168.1.5:8080", "--http-cert", "c", "--http-key", "k"}, false},
        {{"--http", "0.0.0.0:8080", "--http-cert", "c", "--http-key", "k", "--http-auth", "u"},
         true},
        {{"--http-cert", "c"}, false},
        {{"--http-open-view"}, false},
        {{"--http", "127.0.0.1"}, false},
        {{"--alarm", "temperature>60", "--alarm", "bench-1:offline>10s"}, true},
        {{"--alarm", "warmth>60"}, false},
        {{"--alarm-file", "missing.txt"}, false},
        {{"--mqtt-prefix", "a/#"}, false},
        {{"--stale-after", "2.5"}, true},
        {{"--stale-after", "0"}, false},
        {{"--stale-after", "1e3"}, false},
        {{"--stale-after", "inf"}, false},
        {{"--http=127.0.0.1:0"}, true},
        {{"--stale-after", "2", "--stale-after", "3"}, false},  // once: no last-one-wins
        {{"--alarm"}, false},
        {{"stray"}, false},
    };
    for (const Case& c : cases) {
        const HubParse p = parse_hub_options(c.args, no_file);
        EXPECT_EQ(p.options.has_value(), c.ok) << joined(c.args) << ": " << p.error;
    }
}

// The numbers of the command line are read and refused as every program
// does: "--x VALUE: expected ...".
TEST(Options, NumbersInTheCommonWords) {
    // The common tails of the messages. What comes before them is the option and its value exactly
    // as typed, so "80 " keeps its trailing space in the message.
    const std::string port_wanted = ": expected HOST:PORT, a PORT from 0 to 65535";
    const std::string stale_wanted = ": expected seconds above 0 up to 86400";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } refused[] = {
        {{"--http", "127.0.0.1"}, "--http 127.0.0.1" + port_wanted},
        {{"--http", "127.0.0.1:"}, "--http 127.0.0.1:" + port_wanted},
        {{"--http", "127.0.0.1:65536"}, "--http 127.0.0.1:65536" + port_wanted},
        {{"--http", "127.0.0.1:-1"}, "--http 127.0.0.1:-1" + port_wanted},
        {{"--http", "127.0.0.1:-0"}, "--http 127.0.0.1:-0" + port_wanted},
        {{"--http", "127.0.0.1:+80"}, "--http 127.0.0.1:+80" + port_wanted},
        {{"--http", "127.0.0.1:0x50"}, "--http 127.0.0.1:0x50" + port_wanted},
        {{"--http", "127.0.0.1:80 "}, "--http 127.0.0.1:80 " + port_wanted},
        {{"--http", "127.0.0.1:99999999999999999999"},
         "--http 127.0.0.1:99999999999999999999" + port_wanted},
        {{"--http="}, "--http: empty value"},
        {{"--stale-after", "0"}, "--stale-after 0" + stale_wanted},
        {{"--stale-after", "-1"}, "--stale-after -1" + stale_wanted},
        {{"--stale-after", "1e3"}, "--stale-after 1e3" + stale_wanted},
        {{"--stale-after", "inf"}, "--stale-after inf" + stale_wanted},
        {{"--stale-after", "86400.5"}, "--stale-after 86400.5" + stale_wanted},
        {{"--stale-after", ""}, "--stale-after: empty value"},
    };
    // Values too large for any integer type must give the same words as 65536, and -0 is refused
    // although it equals an allowed port. An empty value has its own wording, whichever way it was
    // given.
    for (const auto& c : refused) {
        const HubParse p = parse_hub_options(c.args, no_file);
        EXPECT_FALSE(p.options) << joined(c.args);
        EXPECT_EQ(p.error, c.error) << joined(c.args);
    }
    // The accepted edges: port 0 and 65535, and 86400 seconds, which belongs to the range. The
    // brackets of an IPv6 address are dropped, 08080 is read as decimal 8080, and the first row
    // shows the default of 5 seconds.
    const struct {
        std::vector<std::string> args;
        std::string host;
        unsigned short port;
        double stale_after;
    } taken[] = {
        {{"--http", "127.0.0.1:0"}, "127.0.0.1", 0, 5},
        {{"--http", "[::1]:65535", "--stale-after", "86400"}, "::1", 65535, 86400},
        {{"--http=localhost:08080", "--stale-after=0.25"}, "localhost", 8080, 0.25},
    };
    for (const auto& c : taken) {
        const HubParse p = parse_hub_options(c.args, no_file);
        // ASSERT, because the lines after it dereference the options.
        ASSERT_TRUE(p.options) << joined(c.args) << ": " << p.error;
        EXPECT_EQ(p.options->http_host, c.host);
        EXPECT_EQ(p.options->http_port, c.port);
        EXPECT_EQ(p.options->stale_after, c.stale_after);
    }
}

}  // namespace
