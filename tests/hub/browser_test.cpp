// The hub's page in Debian's Chromium (headless), served by the real
// kestrin_hub over http and https from 127.0.0.1, fed through a mosquitto of
// the test's own by frames of the simulated receiver decoded by the real
// kestrin_decode --json: tiles with the frames' values, the decoder
// window's texts in the live view, an alarm raised, acknowledged and
// cleared (and its retained state on the bus), a unit going offline by its
// last will, a hostile unit name shown as text, and the page reconnecting
// by itself after a hub restart.
#include <gtest/gtest.h>
#include <mqtt/client.h>
#include <signal.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cstdlib>
#include <fstream>

#include "decoder/decoder_display.h"
#include "decoder/frame_reader.h"
#include "decoder/number_text.h"
#include "decoder/wgs84.h"
#include "tests/common/build_paths.h"
#include "tests/common/program_run.h"
#include "tests/hub/bus_fixture.h"
#include "tests/hub/hub_harness.h"
#include "tests/report/sim_capture.h"
#include "tools/kestrin_hub/user_auth.h"
#include "tools/kestrin_sim/frame_encoder.h"

namespace {

namespace json = boost::json;
using namespace kestrin_test;
using namespace std::chrono_literals;

// Drives a headless browser against a live broker and hub and checks that the page shows what was
// published. A test starts the hub, builds units by running simulated captures through the
// decoder, publishes them under kestrin/unit/leaf, then polls the page with scripts until the
// expected state appears. The broker must run first, since the hub and the publishing client take
// their address from it. Expected texts come from two sides: decoded JSON for the tiles, the
// in-process decoder display for the live view. The constant below is a unit name made of markup,
// which would change the page's title if it were inserted as HTML.
const std::string hostile = "<img src=x onerror=document.title=1><script>";

// Only an unset variable falls back to the default; a variable set to an empty string is used as
// it is. SetUp checks that the path exists before starting anything with it.
std::string chromium_path() {
    const char* env = std::getenv("KESTRIN_CHROMIUM");
    return env != nullptr ? env : "/usr/bin/chromium";
}

// Wall-clock seconds since the Unix epoch with the fraction kept. The payloads carry this as UTC
// text, so a steady clock, which has no fixed relation to calendar time, would not do.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A number as JavaScript's String() writes it.
std::string js_number(double v) {
    std::string s = kestrin::shortest(v);
    // JavaScript writes a whole number without a fraction, so 20.0 has to become 20 before it is
    // compared with a tile's text, while 62.5 stays as it is. The size test keeps the subtraction
    // of 2 from wrapping around on a very short string.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) {
        s.resize(s.size() - 2);
    }
    return s;
}

// A JavaScript string literal of any text.
std::string js_string(const std::string& s) {
    // JSON serialization adds the surrounding quotes and escapes quotes and backslashes inside, so
    // any unit name can be spliced into a script without ending the literal early.
    return json::serialize(json::value(s));
}

// One unit's input together with what the page is expected to make of it. The JSON is published
// and also gives the tile's expected values; the window is filled separately from the raw bytes,
// so the live view is checked against a source other than the JSON.
struct UnitFixture {
    std::string name;
    std::string capture;             // raw UART 2 bytes
    std::string json;                // kestrin_decode --json of it
    kestrin::DecoderDisplay window;  // the decoder window after the same frames
    // Stays empty when the capture holds no status frame; expect_tile_equals_frame would then
    // throw at its first at() call.
    json::object last_status;        // the last status frame's object
};

// Gives each test its own broker, browser and publishing client in a scratch folder. SetUp does
// not start the hub, because the tests need it with different arguments and one of them starts it
// twice; each test calls start_hub before it publishes frames.
class HubBrowser : public ScratchFolder {
  protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        // A skip inside the base class only returns from the base's SetUp, so it has to be looked
        // for here before any process is started.
        if (IsSkipped()) {
            return;
        }
        // mosquitto_pub is needed only for the last-will step, but it is checked up front with the
        // broker, so that the test does not run halfway and then stop.
        for (const char* p : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto_pub"}) {
            if (!fs::exists(p)) {
                missing(p);
                return;
            }
        }
        if (!fs::exists(chromium_path())) {
            missing(chromium_path());
            return;
        }
        std::string error;
        ASSERT_TRUE(broker_.start(dir_, error)) << error;
        ASSERT_TRUE(chromium_.start(chromium_path(), dir_ / "profile", error)) << error;
        users_ = dir_ / "users";
        // Writes the one account that the sign-in step uses; the name and password there must
        // match these. The stream is a temporary, so the file is flushed and closed at the end of
        // this statement, before a hub reads it.
        std::ofstream(users_) << kestrin::hub::hash_password_line("ann", "s3cret pass", 1000)
                              << "\n";
        client_ = std::make_unique<mqtt::client>(broker_.url(), "kestrin-test-publisher");
        auto options = mqtt::connect_options_builder().clean_session(true).finalize();
        client_->connect(options);
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when the client may still be null.
        // The order matters: the client and the hub leave while the broker still runs, and the
        // scratch folder goes last because the processes keep their files in it.
        if (client_ && client_->is_connected()) {
            client_->disconnect();
        }
        chromium_.stop();
        hub_.stop();
        broker_.process.stop();
        ScratchFolder::TearDown();
    }
    void missing(const std::string& what) {
        // A missing program fails the test under CI, where it would otherwise go unnoticed, and
        // skips it elsewhere. Both macros return from this helper only, so the caller must itself
        // return after calling it.
        if (std::getenv("CI") != nullptr) {
            FAIL() << what << " is missing";
        }
        GTEST_SKIP() << what << " is missing";
    }

    // The real kestrin_hub; its address once it says it serves.
    std::string start_hub(bool tls, unsigned short port = 0,
                          const std::vector<std::string>& extra = {}) {
        // Port 0 asks the system for any free port, which is why the real address is read back
        // from the hub's output below. The text of the temperature rule is compared word for word
        // with the alarm state on the bus later, so the two must be changed together.
        std::vector<std::string> args = {KESTRIN_HUB_BIN,
                                         "--mqtt",
                                         broker_.url(),
                                         "--http",
                                         "127.0.0.1:" + std::to_string(port),
                                         "--http-auth",
                                         users_.string(),
                                         "--http-open-view",
                                         "--alarm",
                                         "temperature>60 for 0s",
                                         "--alarm",
                                         "offline>60s",
                                         "--alarm-log",
                                         (dir_ / "alarms.csv").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        if (tls) {
            std::string error;
            const fs::path cert = dir_ / "cert.pem", key = dir_ / "key.pem";
            // A second start within one test finds the certificate and key already there and uses
            // them again, so the restarted hub presents the same certificate to the page that is
            // still open.
            if (!fs::exists(cert)) {
                EXPECT_TRUE(make_certificate(cert, key, error)) << error;
            }
            args.insert(args.end(), {"--http-cert", cert.string(), "--http-key", key.string()});
        }
        const fs::path out = dir_ / "hub.out";
        std::error_code ec;
        // Output left from an earlier start could satisfy the wait below at once and give an
        // outdated address. The error_code overload makes it harmless that there is no such file
        // on the first start.
        fs::remove(out, ec);
        EXPECT_TRUE(hub_.start(args, out, dir_ / "hub.err"));
        std::string url;
        const bool up = wait_until(
            [&] {
                const std::string text = read_text(out);
                const std::size_t at = text.find("serving ");
                if (at == std::string::npos) {
                    return false;
                }
                url = text.substr(at + 8, text.find('\n', at) - at - 8);
                return true;
            },
            15s);
        EXPECT_TRUE(up) << read_text(dir_ / "hub.err");
        // Connected to the broker before the test publishes.
        EXPECT_TRUE(wait_until(
            [&] {
                return read_text(dir_ / "hub.err").find("connected to the broker") !=
                       std::string::npos;
            },
            15s))
            << read_text(dir_ / "hub.err");
        return url;
    }

    // A unit's capture made by the simulator's core and decoded by the
    // real kestrin_decode --json.
    UnitFixture unit(const std::string& name, const std::string& capture) {
        UnitFixture u;
        u.name = name;
        u.capture = capture;
        // The file is named by a running number rather than by the unit, whose name may hold any
        // characters. A second capture for the same unit therefore gets a file of its own.
        const fs::path file = dir_ / ("capture_" + std::to_string(captures_++) + ".bin");
        spill(file, capture);
        const RunResult r = run(KESTRIN_DECODE_BIN, {"--json", file.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        u.json = r.out;
        // The same bytes are decoded a second time in this process, one byte per step. The state
        // object carries a partly read frame from step to step, and only a step that completes a
        // frame reaches show_frame, so the window ends up as it stands after the last frame.
        kestrin::ComState cs;
        for (const char c : capture) {
            if (kestrin::frame_reader_step(cs, static_cast<std::uint8_t>(c)) ==
                kestrin::FrameStep::frame_ready) {
                kestrin::show_frame(cs.message.data(), cs.message.size(), u.window);
            }
        }
        std::size_t at = 0;
        while (at < u.json.size()) {
            const std::size_t end = u.json.find('\n', at);
            const std::string line = u.json.substr(at, end - at);
            // When the last line has no newline, end is npos: substr clips the oversized count to
            // the rest of the text, and moving to the end of the text stops the loop. Adding 1 to
            // npos would wrap to 0 and start over.
            at = end == std::string::npos ? u.json.size() : end + 1;
            // The quotes in the search text make it match the whole kind and not a longer word
            // containing it. Each match replaces the one before, so the last status frame is what
            // remains.
            if (line.find("\"ECEF_POS_VELOCITY_STATUS\"") != std::string::npos) {
                u.last_status = json::parse(line).as_object();
            }
        }
        return u;
    }

    // Everything goes out with QoS 1, which the broker acknowledges. Messages are not retained
    // unless asked for, so a hub that subscribes later does not get earlier frames from the
    // broker.
    void publish(const std::string& topic, const std::string& payload, bool retained = false) {
        client_->publish(topic, payload.data(), payload.size(), 1, retained);
    }
    // Every frame of the unit on the bus, received "now".
    void publish_frames(const UnitFixture& u) {
        // The clock is read once for the whole capture and bus_messages adds one second per frame:
        // two frames are stamped now and now + 1 s, although both are sent at once.
        for (const BusMessage& m : bus_messages(u.json, now_seconds())) {
            // The unit name becomes one level of the topic, so it must not contain a slash, a plus
            // or a hash sign. The name made of markup contains none of them.
            publish("kestrin/" + u.name + "/" + m.leaf, m.payload);
        }
    }
    // Announces a unit in the order of a real start: online, port, then its frames. The first two
    // are retained, so a hub that connects later, as in the restart test, can still receive them
    // from the broker.
    void bring_up(const UnitFixture& u) {
        publish("kestrin/" + u.name + "/online", "true", true);
        // The raw literal ends with the quote that opens the time value; the short string after
        // the time closes that quote and the object.
        publish("kestrin/" + u.name + "/port",
                R"({"state":"open","port":"/dev/ttyUSB0","cause":null,"t":")" +
                    kestrin::hub::utc_text(now_seconds()) + "\"}",
                true);
        publish_frames(u);
    }

    // The tile of a unit as the page shows it: its fields' texts.
    json::object tile(const std::string& session, const std::string& name) {
        // The tile is found by comparing heading text inside the script, not with a selector built
        // from the name, so names with quotes or brackets need no CSS escaping. The result holds
        // the class list under cls and each field's text under its own name; a tile that is not
        // there gives an empty object.
        const json::value v = chromium_.eval(
            session,
            "(function(){var t=[...document.querySelectorAll('.tile')].find(function(t){"
            "return t.querySelector('h2').textContent===" +
                js_string(name) +
                "});if(!t)return null;var o={cls:t.className};"
                "t.querySelectorAll('[data-field]').forEach(function(e){"
                "o[e.dataset.field]=e.textContent});return o;})()");
        return v.is_object() ? v.as_object() : json::object{};
    }

    // The tile shows the values of the unit's last status frame.
    void expect_tile_equals_frame(const std::string& session, const UnitFixture& u) {
        const json::object& f = u.last_status;
        const std::string temp = js_number(f.at("temp_c").to_number<double>()) + " °C";
        const std::string current = js_number(f.at("rx_i_ma").to_number<double>()) + " mA";
        const std::string voltage = js_number(f.at("rx_u_v").to_number<double>()) + " V";
        // Only the temperature is polled, because the frames reach the page some time after they
        // are published. Once it matches, the other fields are read together in one snapshot and
        // compared without further waiting.
        ASSERT_TRUE(chromium_.wait_for(
            session,
            "(function(){var t=[...document.querySelectorAll('.tile')].find(function(t){"
            "return t.querySelector('h2').textContent===" +
                js_string(u.name) +
                "});return !!t&&t.querySelector('[data-field=temp]').textContent===" +
                js_string(temp) + ";})()"))
            << u.name << " " << temp << ": " << json::serialize(tile(session, u.name));
        const json::object t = tile(session, u.name);
        EXPECT_EQ(t.at("current").as_string(), current);
        EXPECT_EQ(t.at("voltage").as_string(), voltage);
        EXPECT_EQ(t.at("sats").as_string(), std::to_string(f.at("sats").as_int64()));
        EXPECT_EQ(t.at("pdop").as_string(), js_number(f.at("pdop").to_number<double>()));
        EXPECT_EQ(t.at("fix").as_string(), f.at("pos_stat_name").as_string());
        EXPECT_EQ(t.at("port").as_string(), "/dev/ttyUSB0: open");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The time that follows depends on the run and is left unchecked.
        EXPECT_EQ(std::string(t.at("online").as_string()).rfind("online since ", 0), 0u);
        // The frame gives the position in metres on three axes, while the tile shows degrees. The
        // expected degrees come from the decoder's own conversion, so the page's figures are
        // checked against that code.
        const kestrin::Geodetic g = kestrin::ecef_to_geodetic(f.at("x_m").to_number<double>(),
                                                              f.at("y_m").to_number<double>(),
                                                              f.at("z_m").to_number<double>());
        const std::string position(t.at("position").as_string());
        double lat = 0, lon = 0;
        // Both numbers must be read, with the degree signs and the comma in their places;
        // otherwise the comparisons below would run on the zeros the variables start with.
        ASSERT_EQ(std::sscanf(position.c_str(), "%lf°, %lf°", &lat, &lon), 2) << position;
        // The tile's text is rounded, so exact equality cannot be asked for. In latitude 1.5e-6
        // degrees is about 17 cm on the ground.
        EXPECT_NEAR(lat, g.lat, 1.5e-6) << position;
        EXPECT_NEAR(lon, g.lon, 1.5e-6) << position;
    }

    Broker broker_;
    Chromium chromium_;
    Process hub_;
    fs::path users_;
    // Created only after the broker has started, because its address is not known before; null
    // until then.
    std::unique_ptr<mqtt::client> client_;
    int captures_ = 0;
};

// Encodes status frames directly, without the other kinds a full simulated capture can contain, so
// the temperature is exactly the one given. With a count of 2 and a tow of 90000 the frames are at
// 90000 and 90001.
std::string status_frames(double temp, int count, double tow) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        kestrin::sim::Fix fix = fix_at(tow + i);
        fix.rx_temp = temp;
        const auto f = kestrin::sim::encode_ecef_pos_velocity_status(fix);
        bytes.append(f.begin(), f.end());
    }
    return bytes;
}

// One long run on a single open page, where later steps rest on earlier ones: the alarm has to be
// raised before it can be acknowledged and acknowledged before it is cleared, and the log is then
// expected to hold all three events. Moving a step changes what the following ones find.
TEST_F(HubBrowser, TilesAlarmsLastWillAndHostileNamesOverHttp) {
    const std::string url = start_hub(false);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    kestrin::sim::SimConfig one, two, three;
    one.error_every = 4;
    two.seed = 2;
    three.seed = 3;
    const std::vector<UnitFixture> units = {unit("bench-1", simulated_capture(12, one)),
                                            unit("bench-2", simulated_capture(12, two)),
                                            unit(hostile, simulated_capture(12, three))};
    // The units are published before the page is opened and their frames are not retained, so the
    // hub must be able to give a new page the values it has already received.
    for (const UnitFixture& u : units) {
        bring_up(u);
    }
    const std::string page = chromium_.open(url);
    ASSERT_FALSE(page.empty());
    ASSERT_TRUE(chromium_.wait_for(page,
                                   "document.documentElement.dataset.hubState==='live'&&"
                                   "document.querySelectorAll('.tile').length===3"))
        << json::serialize(chromium_.eval(page, "document.body.innerText"));
    for (const UnitFixture& u : units) {
        SCOPED_TRACE(u.name);
        expect_tile_equals_frame(page, u);
    }

    // The hostile name is a heading's text; no element came of it.
    EXPECT_EQ(chromium_
                  .eval(page,
                        "document.querySelectorAll('img').length+"
                        "document.scripts.length")
                  .as_int64(),
              1);
    // The image in the hostile name would set the title to 1 when it failed to load, so an
    // unchanged title shows that its handler did not run.
    EXPECT_EQ(chromium_.eval(page, "document.title").as_string(), "Kestrin hub");
    EXPECT_TRUE(
        chromium_.eval(page, "document.documentElement.dataset.hubError===undefined").as_bool());

    // The live view: the decoder window's texts for the same frames.
    chromium_.eval(page, "document.querySelector('.tile[data-unit=\"bench-1\"]').click()");
    ASSERT_TRUE(
        chromium_.wait_for(page, "!!document.querySelector('#live.show [data-text=temp]')"));
    const auto live = [&](const char* key) {
        return std::string(
            chromium_
                .eval(page, std::string("document.querySelector('#live [data-text=") + key +
                                "]').textContent")
                .as_string());
    };
    // Built in unit() from the very bytes that were decoded for the bus, so the texts must agree
    // character for character, including their formatting.
    const kestrin::DecoderDisplay& w = units[0].window;
    EXPECT_EQ(live("temp"), w.d_temp);
    EXPECT_EQ(live("tow"), w.d_tow);
    EXPECT_EQ(live("x"), w.d_x);
    EXPECT_EQ(live("vz"), w.d_vz);
    EXPECT_EQ(live("sn_status"), w.sn_status);
    EXPECT_EQ(live("message_status"), w.message_status);
    EXPECT_EQ(live("error1"), w.error1);
    EXPECT_EQ(live("error2"), w.error2);
    EXPECT_EQ(chromium_.eval(page, "document.querySelectorAll('#live rect').length").as_int64(),
              15);
    chromium_.eval(page, "document.querySelector('#live button').click()");

    // An alarm: bench-2 too hot. Raised on the page and on the bus.
    mqtt::client watcher(broker_.url(), "kestrin-test-watcher");
    // Consuming is switched on before connecting, so that the client's queue is ready when the
    // first message arrives. A retained state can come as soon as the subscription is made.
    watcher.start_consuming();
    watcher.connect(mqtt::connect_options_builder().clean_session(true).finalize());
    // The subscription is in place before the hot frames go out, so the raised state cannot slip
    // past the watcher.
    watcher.subscribe("kestrin/bench-2/alarm", 1);
    // The tile is updated in place: its elements stay, and a text that did
    // not change is not even written again (a hundred tiles stay cheap).
    chromium_.eval(page,
                   "(function(){var t=document.querySelector('.tile[data-unit=\"bench-2\"]');"
                   "t.__kept=1;t.querySelector('[data-field=temp]').__kept=1;"
                   "t.querySelector('[data-field=port]').firstChild.__kept=1;"
                   "t.querySelector('svg.cn0 rect').__kept=1;})()");
    // 62.5 is above the rule's limit of 60. Both frames carry the same value, so the peak reported
    // on the bus must be exactly 62.5.
    const UnitFixture hot = unit("bench-2", status_frames(62.5, 2, 90000));
    publish_frames(hot);
    ASSERT_TRUE(chromium_.wait_for(
        page,
        "document.querySelector('.tile[data-unit=\"bench-2\"]').classList.contains('alarm')"
        "&&document.querySelectorAll('#alarm-rows tr.active').length===1"));
    // A property set on a DOM node lives as long as that node. A rebuilt element or a rewritten
    // text node would lack it, and join would leave its place empty, as in 1|1|62.5 °C||1. For the
    // temperature the element is marked and not its text node, because that text does change.
    EXPECT_EQ(chromium_
                  .eval(page,
                        "(function(){var t=document.querySelector('.tile[data-unit=\"bench-2\"]');"
                        "var v=t.querySelector('[data-field=temp]');"
                        "return [t.__kept,v.__kept,v.textContent,"
                        "t.querySelector('[data-field=port]').firstChild.__kept,"
                        "t.querySelector('svg.cn0 rect').__kept].join('|');})()")
                  .as_string(),
              "1|1|62.5 °C|1|1");
    mqtt::const_message_ptr raised;
    ASSERT_TRUE(watcher.try_consume_message_for(&raised, 10s));
    // A retained state first (clear), then raised: read until raised.
    json::value state = json::parse(raised->to_string());
    // Reads at most five more messages, each with its own limit of ten seconds, and stops at the
    // first raised state. If none of them is raised, the expectation after the loop reports it.
    for (int i = 0; i < 5 && !state.at("raised").as_bool(); ++i) {
        mqtt::const_message_ptr next;
        ASSERT_TRUE(watcher.try_consume_message_for(&next, 10s));
        state = json::parse(next->to_string());
    }
    EXPECT_TRUE(state.at("raised").as_bool());
    EXPECT_EQ(state.at("alarms").at(0).at("rule").as_string(), "temperature>60 for 0s");
    EXPECT_EQ(state.at("alarms").at(0).at("peak").to_number<double>(), 62.5);

    // Pictures are made only when the variable names a folder. They are taken here because the
    // alarm is still active and shows in them; the phone page is a second session, so the main
    // page stays as the following steps expect it.
    if (const char* shots = std::getenv("KESTRIN_HUB_SCREENSHOTS")) {
        spill(fs::path(shots) / "hub.png", chromium_.screenshot(page, true));
        const std::string phone = chromium_.open(url, 390, 844, true);
        ASSERT_TRUE(chromium_.wait_for(phone, "document.querySelectorAll('.tile').length===3"));
        spill(fs::path(shots) / "hub_phone.png", chromium_.screenshot(phone));
        // The dark colour scheme is sent to the phone's session only.
        chromium_.call("Emulation.setEmulatedMedia",
                       {{"features", json::array{json::object{{"name", "prefers-color-scheme"},
                                                              {"value", "dark"}}}}},
                       phone);
        spill(fs::path(shots) / "hub_phone_dark.png", chromium_.screenshot(phone));
    }

    // Without signing in the page cannot acknowledge; signed in, it can.
    EXPECT_EQ(
        chromium_.eval(page, "document.querySelectorAll('#alarm-rows button').length").as_int64(),
        0);
    // requestSubmit runs the form's submit event as a click on its button would; plain submit()
    // would pass by a handler of the page.
    chromium_.eval(page,
                   "(function(){var f=document.getElementById('who');f.user.value='ann';"
                   "f.password.value='s3cret pass';f.requestSubmit();})()");
    ASSERT_TRUE(
        chromium_.wait_for(page, "document.querySelectorAll('#alarm-rows button').length===1"));
    chromium_.eval(page, "document.querySelector('#alarm-rows button').click()");
    // Waits for the row to carry the signed-in name. This has to be seen before the cool frames
    // are sent, or the alarm could clear before it was acknowledged.
    ASSERT_TRUE(
        chromium_.wait_for(page, "!!document.querySelector('#alarm-rows [data-acked=ann]')"));

    // Cool again: cleared, the tile no longer red.
    publish_frames(unit("bench-2", status_frames(20, 2, 90010)));
    // At 20 degrees the rule no longer holds. The tile and the alarm table are waited for
    // together, so the log is read only after the page has seen the alarm cleared.
    ASSERT_TRUE(chromium_.wait_for(
        page,
        "!document.querySelector('.tile[data-unit=\"bench-2\"]').classList.contains('alarm')"
        "&&document.querySelectorAll('#alarm-rows tr.active').length===0"));
    // The request is made from inside the page and so goes to the hub's own origin. The script
    // yields a promise; the check for a string below holds only when its result, not the promise
    // itself, has come back.
    const json::value csv = chromium_.eval(page, "fetch('/alarms.csv').then(r=>r.text())");
    ASSERT_TRUE(csv.is_string());
    const std::string log(csv.as_string());
    // The commas around each text tie it to whole columns, so that an event's name inside some
    // other field cannot match.
    for (const char* event :
         {",raised,1,bench-2,", ",acknowledged,1,bench-2,", ",cleared,1,bench-2,"}) {
        EXPECT_NE(log.find(event), std::string::npos) << log;
    }
    // The acknowledging user stands in the last column, which the newline after the name pins
    // down.
    EXPECT_NE(log.find(",ann\n"), std::string::npos) << log;

    // A unit whose publisher dies: the broker's last will takes it offline.
    Process unit3;
    // With -l the program stays connected and publishes each line it reads from standard input.
    // Its will goes to the same topic as its online message and is retained as well, so the broker
    // replaces true with false when the connection breaks.
    ASSERT_TRUE(unit3.start({"/usr/bin/mosquitto_pub",
                             "-h",
                             "127.0.0.1",
                             "-p",
                             std::to_string(broker_.port()),
                             "-i",
                             "bench-3-publisher",
                             "-t",
                             "kestrin/bench-3/online",
                             "-r",
                             "-q",
                             "1",
                             "-l",
                             "--will-topic",
                             "kestrin/bench-3/online",
                             "--will-payload",
                             "false",
                             "--will-retain",
                             "--will-qos",
                             "1"},
                            dir_ / "pub.out", dir_ / "pub.err", true));
    // The newline completes the line and so sends the message. Standard input has to stay open
    // afterwards, since at its end mosquitto_pub would disconnect in good order and no will would
    // be published.
    ASSERT_TRUE(unit3.write_stdin("true\n"));
    // Seeing the unit online proves that the publisher is connected and its will registered with
    // the broker. Killing it earlier could leave no will to send.
    ASSERT_TRUE(chromium_.wait_for(
        page,
        "(function(){var t=document.querySelector('.tile[data-unit=\"bench-3\"]');"
        "return "
        "!!t&&t.querySelector('[data-field=online]').textContent.indexOf('online')===0;})()"))
        << read_text(dir_ / "pub.err");
    // SIGKILL gives the program no chance to send a disconnect message, and it is this missing
    // farewell that makes the broker publish the will.
    unit3.signal(SIGKILL);
    ASSERT_TRUE(chromium_.wait_for(
        page,
        "(function(){var t=document.querySelector('.tile[data-unit=\"bench-3\"]');"
        "return t.querySelector('[data-field=online]').textContent.indexOf('offline since')===0"
        "&&t.classList.contains('offline');})()"));
    EXPECT_TRUE(
        chromium_.eval(page, "document.documentElement.dataset.hubError===undefined").as_bool());
}

TEST_F(HubBrowser, PageReconnectsAfterAHubRestartOverHttps) {
    const std::string url = start_hub(true);
    ASSERT_EQ(url.rfind("https://127.0.0.1:", 0), 0u) << url;
    const unsigned short port =
        static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
    const UnitFixture u = unit("bench-1", simulated_capture(6));
    bring_up(u);
    const std::string page = chromium_.open(url);
    ASSERT_TRUE(chromium_.wait_for(page,
                                   "document.documentElement.dataset.hubState==='live'&&"
                                   "document.querySelectorAll('.tile').length===1"));
    expect_tile_equals_frame(page, u);
    EXPECT_EQ(chromium_.eval(page, "location.protocol").as_string(), "https:");

    // The hub goes away: the page says its data is stale.
    EXPECT_EQ(hub_.stop(), 0);
    ASSERT_TRUE(
        chromium_.wait_for(page,
                           "document.documentElement.dataset.hubState==='reconnecting'&&"
                           "document.getElementById('banner').textContent.indexOf('stale')>=0"));
    // Back on the same address: the page reconnects by itself and shows
    // the frames that come after.
    start_hub(true, port);
    const UnitFixture later = unit("bench-1", status_frames(33.5, 2, 50000));
    // A longer limit than for the other waits, as the page finds the restarted hub at its own next
    // attempt and the test does nothing to hurry it.
    ASSERT_TRUE(
        chromium_.wait_for(page, "document.documentElement.dataset.hubState==='live'", 30s));
    // These frames are not retained, so they are sent only after the new hub is connected and the
    // page is live again; sent earlier they could be lost.
    publish_frames(later);
    ASSERT_TRUE(chromium_.wait_for(
        page,
        "(function(){var t=document.querySelector('.tile[data-unit=\"bench-1\"]');"
        "return !!t&&t.querySelector('[data-field=temp]').textContent==='33.5 °C';})()"));
    EXPECT_EQ(chromium_.eval(page, "document.getElementById('banner').textContent").as_string(),
              "");
}

#ifdef KESTRIN_REPORT_BIN
// --archive: the tile links the unit's days in kestrin_archive's folder; a
// day becomes a kestrin_report page when first asked for (202 while it is
// made), then comes from the cache. Names outside the archive's listing are
// not served.
TEST_F(HubBrowser, ArchiveDaysBecomeReportPages) {
    const fs::path archive = dir_ / "archive";
    fs::create_directories(archive / "bench-1");
    // A unit with a folder but no messages on the bus. Its listing must still answer, and the
    // space in its name tests percent-encoding in the path.
    fs::create_directories(archive / "quiet unit");
    std::ofstream(archive / "bench-1" / "2026-12-15.bin", std::ios::binary)
        << simulated_capture(30);
    std::ofstream(archive / "bench-1" / "2026-12-16.bin", std::ios::binary)
        << simulated_capture(20);
    // This file and the next are bait for the checks further down: one lies in a unit's folder
    // without being a day, the other lies outside every unit's folder.
    std::ofstream(archive / "bench-1" / "days.csv") << "not a day\n";
    std::ofstream(archive / "secret.txt") << "outside any unit\n";
    const std::string url =
        start_hub(false, 0, {"--archive", archive.string(), "--report", KESTRIN_REPORT_BIN});
    bring_up(unit("bench-1", simulated_capture(6)));
    const std::string page = chromium_.open(url);
    ASSERT_TRUE(chromium_.wait_for(
        page, "!!document.querySelector('.tile[data-unit=\"bench-1\"] a:not([hidden])')"));
    EXPECT_EQ(chromium_
                  .eval(page,
                        "document.querySelector('.tile[data-unit=\"bench-1\"] a')"
                        ".getAttribute('href')")
                  .as_string(),
              "/archive/bench-1/");
    // Requests a path from inside the page and returns status and body together. A fetch promise
    // also resolves for answers such as 404 or 500, so error statuses reach the test as ordinary
    // results.
    const auto fetch = [&](const std::string& path) {
        const json::value v =
            chromium_.eval(page, "fetch(" + js_string(path) +
                                     ").then(function(r){return r.text().then(function(t){"
                                     "return {status:r.status,text:t};});})");
        return v.is_object() ? v.as_object() : json::object{};
    };
    // The unit's days, newest first; files not named by a date are left out.
    const json::object days = fetch("/archive/bench-1/");
    ASSERT_EQ(days.at("status").as_int64(), 200);
    const std::string list(days.at("text").as_string());
    // The positions of the two links in the listing give their order: the newer day must have the
    // smaller offset.
    const std::size_t newer = list.find("href=\"/archive/bench-1/2026-12-16.bin\"");
    const std::size_t older = list.find("href=\"/archive/bench-1/2026-12-15.bin\"");
    ASSERT_NE(newer, std::string::npos) << list;
    ASSERT_NE(older, std::string::npos) << list;
    EXPECT_LT(newer, older) << list;
    EXPECT_EQ(list.find("days.csv"), std::string::npos) << list;
    EXPECT_EQ(fetch("/archive/quiet%20unit/").at("status").as_int64(), 200);

    // A day: made on demand by kestrin_report, then served from the cache.
    json::object day = fetch("/archive/bench-1/2026-12-16.bin");
    EXPECT_EQ(day.at("status").as_int64(), 202);
    EXPECT_NE(std::string(day.at("text").as_string()).find("is being made"), std::string::npos);
    // What a day's link gives once kestrin_report is done with it.
    const auto made = [&](const std::string& path) {
        // Asks again until the status is something other than 202. An error status ends the wait
        // too and is returned, so the caller must check which one it got.
        json::object answer;
        EXPECT_TRUE(wait_until(
            [&] {
                answer = fetch(path);
                return answer.at("status").as_int64() != 202;
            },
            120s))
            << path;
        return answer;
    };
    day = made("/archive/bench-1/2026-12-16.bin");
    ASSERT_EQ(day.at("status").as_int64(), 200) << json::serialize(day);
    const std::string report(day.at("text").as_string());
    EXPECT_NE(report.find("<title>Kestrin run report: 2026-12-16.bin</title>"), std::string::npos)
        << report.substr(0, 400);
    EXPECT_EQ(report.find(archive.string()), std::string::npos)
        << "the page tells where the archive is";
    EXPECT_EQ(fetch("/archive/bench-1/2026-12-16.bin").at("text").as_string(), report);

    // Nothing beyond the listing: no other file, no way out of the folder.
    for (const char* path : {"/archive/bench-1/days.csv", "/archive/bench-1/2026-12-17.bin",
                             "/archive/nobody/", "/archive/bench-1/..%2F..%2Fsecret.txt",
                             "/archive/..%2Fsecret.txt", "/archive/bench-1/%zz"}) {
        const json::object r = fetch(path);
        // Either refusal counts, since a malformed escape such as %zz and an unknown name may be
        // answered differently. The slashes in the paths are written as %2F because the browser
        // would resolve a plain ../ itself and the hub would never see it.
        EXPECT_TRUE(r.at("status").as_int64() == 404 || r.at("status").as_int64() == 400)
            << path << " " << json::serialize(r);
        EXPECT_EQ(std::string(r.at("text").as_string()).find("outside any unit"), std::string::npos)
            << path;
    }

    // A capture kestrin_report cannot read: the page says it failed.
    std::ofstream(archive / "bench-1" / "2026-12-17.bin", std::ios::binary) << "no frames here";
    // The same path was refused in the loop above, before its file existed. Now that the file is
    // there the request must be taken up, so an earlier refusal must not stick.
    day = made("/archive/bench-1/2026-12-17.bin");
    EXPECT_EQ(day.at("status").as_int64(), 500) << json::serialize(day);
    EXPECT_NE(std::string(day.at("text").as_string()).find("could not make the page"),
              std::string::npos);
}
#endif

}  // namespace
