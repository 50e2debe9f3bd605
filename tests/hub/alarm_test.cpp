// Alarm rules as written, and the alarms they raise: hold time and
// hysteresis against noise, start, end and peak, acknowledgement, the log
// that survives a restart, and the retained state on the bus.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <fstream>

#include "tests/report/sim_capture.h"
#include "tools/kestrin_decode/frame_json.h"
#include "tools/kestrin_hub/alarm_engine.h"
#include "tools/kestrin_hub/alarm_log.h"
#include "tools/kestrin_hub/hub_core.h"
#include "tools/kestrin_sim/frame_encoder.h"

namespace {

using namespace kestrin::hub;
namespace json = boost::json;

// Each accepted form is checked field by field against a table, then malformed rules must be
// refused with a message, and last a whole rules text is read, where comments, blank lines and
// line numbers in errors matter.
TEST(AlarmRule, ParsesTheOperatorsForms) {
    struct Case {
        const char* text;
        const char* unit;
        Metric metric;
        bool above;
        // For the duration metrics the limit is in seconds whatever suffix was typed, so
        // "offline>2m" must give 120. The hold is in seconds too.
        double limit, hysteresis, hold;
        const char* name;
    };
    // Rules without "hysteresis" or "for" show the defaults, which depend on the metric: 1 for
    // temperature and satellites, 10 for current, 0.05 for voltage, each with a 3 s hold, while
    // fix-lost and offline get 0 and 0. The last column is the rule's text as alarms show it:
    // spaces around the operator go, and so does the unit prefix, which ends up in unit instead.
    const Case cases[] = {
        {"temperature>60", "", Metric::temperature, true, 60, 1, 3, "temperature>60"},
        {" current > 400 ", "", Metric::current, true, 400, 10, 3, "current>400"},
        {"voltage<3.1", "", Metric::voltage, false, 3.1, 0.05, 3, "voltage<3.1"},
        {"fix-lost>30s", "", Metric::fix_lost, true, 30, 0, 0, "fix-lost>30s"},
        {"offline>10s", "", Metric::offline, true, 10, 0, 0, "offline>10s"},
        {"offline>2m", "", Metric::offline, true, 120, 0, 0, "offline>2m"},
        {"satellites<4", "", Metric::satellites, false, 4, 1, 3, "satellites<4"},
        {"cn0-mean<30 hysteresis 2 for 10s", "", Metric::cn0_mean, false, 30, 2, 10,
         "cn0-mean<30 hysteresis 2 for 10s"},
        {"bench-3:temperature>55 for 0s", "bench-3", Metric::temperature, true, 55, 1, 0,
         "temperature>55 for 0s"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto r = parse_alarm_rule(c.text, error);
        ASSERT_TRUE(r.has_value()) << c.text << ": " << error;
        EXPECT_EQ(r->unit, c.unit) << c.text;
        EXPECT_EQ(r->metric, c.metric) << c.text;
        EXPECT_EQ(r->above, c.above) << c.text;
        EXPECT_DOUBLE_EQ(r->limit, c.limit) << c.text;
        EXPECT_DOUBLE_EQ(r->hysteresis, c.hysteresis) << c.text;
        EXPECT_DOUBLE_EQ(r->hold, c.hold) << c.text;
        EXPECT_EQ(r->text, c.name) << c.text;
    }
    // Numbers must be plain decimals: hex, a leading plus, exponents and inf are all refused, in
    // the limit, in a duration and in the hysteresis alike. "offline<10s" fails although its parts
    // are well formed, because that metric takes only an upper limit. An empty unit before the
    // colon is an error too, not a rule for all units.
    for (const char* bad :
         {"temperature", "temperature>", "temperature>hot", "warmth>60", "offline<10s",
          "fix-lost>soon", "temperature>60 for", ":temperature>60", "temperature>60 hysteresis -1",
          "temperature>60 sometimes 3", "temperature>0x10", "temperature>+60", "temperature>6e1",
          "temperature>inf", "offline>1e1s", "temperature>60 hysteresis +1"}) {
        std::string error;
        EXPECT_FALSE(parse_alarm_rule(bad, error).has_value()) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // A "#" starts a comment both on a line of its own and after a rule, and blank lines are
    // skipped, so these four lines hold two rules.
    std::vector<AlarmRule> rules;
    std::string error;
    EXPECT_TRUE(
        parse_alarm_rules("# limits\ntemperature>60\n\n  voltage<3.1 # supply\n", rules, error));
    EXPECT_EQ(rules.size(), 2u);
    EXPECT_FALSE(parse_alarm_rules("temperature>60\nvolts<3\n", rules, error));
    // rfind with position 0 matches only at the start, so the message must open with the line
    // number, counted from 1.
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
}

// Turns a rule text into a rule for the tests below. It takes only text that parses, since the
// result is dereferenced either way; ASSERT_TRUE can't be used here because it returns without a
// value.
AlarmRule rule(const char* text) {
    std::string error;
    auto r = parse_alarm_rule(text, error);
    EXPECT_TRUE(r.has_value()) << error;
    return *r;
}

// A unit with nothing but a name and a temperature. The name is the same on every call, so
// successive calls read as one unit changing over time.
UnitState unit_at(double temperature) {
    UnitState u;
    u.name = "bench-1";
    u.temperature = temperature;
    return u;
}

// One noisy value neither raises nor clears; a value held past the limit
// raises after the hold time with the time it began as start; the peak is
// the furthest value; the alarm clears only below limit - hysteresis held
// as long, and ends when that began.
TEST(AlarmEngine, HoldAndHysteresisKeepNoiseFromFlapping) {
    // With limit 60 and hysteresis 2, the way back begins only at 58. Samples come one second
    // apart from t = 100, so the index in temps plus 100 is the time of each value.
    AlarmEngine engine({rule("temperature>60 hysteresis 2 for 3s")});
    std::vector<AlarmChange> changes;
    const double temps[] = {50, 61, 50, 61, 62, 65, 63, 59, 61, 59, 58, 57.5, 57, 58, 70};
    std::vector<std::pair<double, AlarmEvent>> got;
    for (std::size_t i = 0; i < std::size(temps); ++i) {
        const double t = 100 + static_cast<double>(i);
        engine.evaluate(unit_at(temps[i]), t, changes);
        for (const AlarmChange& c : changes) {
            got.emplace_back(t, c.event);
        }
        // evaluate appends to the vector, so without this a change would be collected again at
        // every later sample.
        changes.clear();
    }
    // 61 at 103 begins the run; raised at 106 (held 3 s); 59 at 107 is not
    // below 58; 58 at 110 begins the way back; cleared at 113.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair(106.0, AlarmEvent::raised));
    EXPECT_EQ(got[1], std::make_pair(113.0, AlarmEvent::cleared));
    const auto list = engine.recent(10);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->start, 103);
    EXPECT_EQ(list[0]->end, 110);
    EXPECT_EQ(list[0]->peak, 65);
    // The last value, 70 at 114, is past the limit again but only begins a new hold of 3 s, so the
    // unit isn't in alarm yet.
    EXPECT_FALSE(engine.unit_in_alarm("bench-1"));
}

// For a "<" rule everything is mirrored: the alarm clears above limit plus hysteresis, here 3.1 +
// 0.05 = 3.15, and the peak is the lowest value seen. changes isn't emptied between steps, so the
// sizes checked are running totals.
TEST(AlarmEngine, LowLimitsAndPerUnitRules) {
    AlarmEngine engine({rule("bench-2:voltage<3.1 for 0s")});
    std::vector<AlarmChange> changes;
    UnitState one, two;
    one.name = "bench-1";
    two.name = "bench-2";
    one.voltage = two.voltage = 3.0;
    engine.evaluate(one, 10, changes);
    EXPECT_TRUE(changes.empty()) << "the rule is bench-2's";
    engine.evaluate(two, 10, changes);
    ASSERT_EQ(changes.size(), 1u);
    // A worse value in an alarm already raised makes no new change; it only moves the peak, which
    // the cleared record shows as 2.9.
    two.voltage = 2.9;
    engine.evaluate(two, 11, changes);
    two.voltage = 3.12;  // above the limit but within the hysteresis
    engine.evaluate(two, 12, changes);
    EXPECT_TRUE(engine.unit_in_alarm("bench-2"));
    two.voltage = 3.2;
    engine.evaluate(two, 13, changes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].event, AlarmEvent::cleared);
    EXPECT_DOUBLE_EQ(changes[1].record.peak, 2.9);
}

// Duration rules compare the time since an event with the limit, so an alarm starts when the limit
// was reached, not at the evaluation that noticed it, and its peak is the longest duration
// evaluated.
TEST(AlarmEngine, DurationsOfOfflineAndLostFix) {
    AlarmEngine engine({rule("offline>10s"), rule("fix-lost>30s")});
    std::vector<AlarmChange> changes;
    UnitState u;
    u.name = "bench-1";
    u.online = false;
    u.online_since = 100;
    // Exactly 10 s offline is not more than 10 s, so nothing is raised; half a second later it is,
    // with start 100 + 10 = 110.
    engine.evaluate(u, 110, changes);
    EXPECT_TRUE(changes.empty());
    engine.evaluate(u, 110.5, changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].record.rule, "offline>10s");
    EXPECT_DOUBLE_EQ(changes[0].record.start, 110);
    // 125 - 100 = 25 s offline, the longest that is evaluated before the unit returns at 126, and
    // so the peak.
    engine.evaluate(u, 125, changes);
    u.online = true;
    u.online_since = 126;
    engine.evaluate(u, 126, changes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].event, AlarmEvent::cleared);
    EXPECT_DOUBLE_EQ(changes[1].record.peak, 25);

    // Up to here has_position was left unset and the fix-lost rule stayed silent. Now the last
    // good fix at 130 makes 160 exactly 30 s, not yet an alarm, and 161 raises one with start 130
    // + 30 = 160.
    u.has_position = true;
    u.first_frame = 126;
    u.last_good_fix = 130;
    engine.evaluate(u, 160, changes);
    EXPECT_EQ(changes.size(), 2u);
    engine.evaluate(u, 161, changes);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2].record.rule, "fix-lost>30s");
    EXPECT_DOUBLE_EQ(changes[2].record.start, 160);
    u.last_good_fix = 170;
    engine.evaluate(u, 170, changes);
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[3].event, AlarmEvent::cleared);
}

// An acknowledgement needs a user name and the id of a known alarm, and the first one stands: a
// second user is refused and the name and time of the first are kept. Refused calls add no change,
// so after four attempts there are just two changes, the raise and one acknowledgement.
TEST(AlarmEngine, AcknowledgedOnceByAUser) {
    AlarmEngine engine({rule("temperature>60 for 0s")});
    std::vector<AlarmChange> changes;
    engine.evaluate(unit_at(70), 1, changes);
    ASSERT_EQ(changes.size(), 1u);
    const std::uint64_t id = changes[0].record.id;
    EXPECT_FALSE(engine.acknowledge(id, "", 2, changes));
    EXPECT_FALSE(engine.acknowledge(id + 1, "ann", 2, changes));
    EXPECT_TRUE(engine.acknowledge(id, "ann", 2, changes));
    EXPECT_FALSE(engine.acknowledge(id, "bob", 3, changes));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].event, AlarmEvent::acknowledged);
    EXPECT_EQ(engine.recent(1)[0]->acked_by, "ann");
    EXPECT_EQ(engine.recent(1)[0]->acked_at, 2);
    EXPECT_TRUE(engine.unit_in_alarm("bench-1")) << "acknowledged is still raised";
}

// The health message of a status frame whose temperature is temp.
std::string health(double temp) {
    // The temperature passes through the binary frame before it becomes JSON. Tests compare peaks
    // exactly, so they use values such as 50.5 and -12.5 that come through unchanged.
    kestrin::sim::Fix fix = kestrin_test::fix_at(1000);
    fix.rx_temp = temp;
    const auto frame = kestrin::sim::encode_ecef_pos_velocity_status(fix);
    return kestrin::FrameJson{}(frame.data(), frame.size());
}

// An empty folder for one test, which removes it when done. The seed in the name can repeat
// between runs, so whatever an earlier run left there is deleted first.
std::filesystem::path scratch(const char* name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kestrin_hub_test_" + std::string(name) + "_" +
                      std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The log outlives the hub: a hub started again on it lists the same
// alarms, goes on with the active one (no second raise for the same
// excursion), clears it, and numbers new alarms after the old ones. Unit
// names with commas and quotes come back whole.
TEST(AlarmLog, SurvivesARestartOfTheHub) {
    const auto dir = scratch("log");
    const auto path = dir / "alarms.csv";
    HubSettings s;
    s.rules = {rule("temperature>40 for 0s")};
    // The comma, the quotes and the line break each have a meaning in CSV, so a log that didn't
    // quote them would split this name over several cells or lines.
    const std::string hostile = "a,\"b\"\n<script>";
    {
        // The inner scope destroys this hub before the log is read, which stands for the hub
        // stopping while its alarm is still active.
        HubCore hub(s);
        std::string error;
        ASSERT_TRUE(hub.open_log(path, error)) << error;
        const std::string topic = "kestrin/" + hostile + "/health";
        hub.on_message(topic, health(45), 2);
        ASSERT_EQ(hub.units().size(), 1u);
        // Raises the peak of alarm 1 from 45 to 50.5 before the acknowledgement; the log must give
        // back the higher value.
        hub.on_message(topic, health(50.5), 3);
        ASSERT_TRUE(hub.acknowledge(1, "ann", 4));
        EXPECT_EQ(hub.take_log_failures(), 0);
    }
    std::string text;
    {
        // Closed before the folder is removed: Windows removes no open file.
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(text.rfind(std::string(alarm_log_header) + "\n", 0), 0u) << text;
    // Starts at -1 so that the 0 expected below proves the reader set it.
    int bad = -1;
    const auto records = read_alarm_log(text, bad);
    EXPECT_EQ(bad, 0);
    // The raise and the acknowledgement concern one alarm, so they come back as one record, still
    // active because no end was logged.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].unit, hostile);
    EXPECT_EQ(records[0].acked_by, "ann");
    EXPECT_TRUE(records[0].active());
    EXPECT_EQ(records[0].peak, 50.5);
    {
        HubCore hub(s);
        std::string error;
        ASSERT_TRUE(hub.open_log(path, error)) << error;
        // No message has arrived yet, so this alarm can only come from the log.
        ASSERT_EQ(hub.alarms().recent(10).size(), 1u);
        const std::string topic = "kestrin/" + hostile + "/health";
        hub.on_message(topic, health(48), 11);
        EXPECT_EQ(hub.alarms().recent(10).size(), 1u) << "the same excursion goes on";
        // 20 is below 40 less the default hysteresis of 1, and the rule has no hold, so a single
        // message clears the alarm.
        hub.on_message(topic, health(20), 12);
        EXPECT_FALSE(hub.alarms().recent(10)[0]->active());
        hub.on_message(topic, health(55), 13);
        // recent lists the newest alarm first, and the new id follows the 1 found in the log
        // rather than starting over.
        EXPECT_EQ(hub.alarms().recent(10)[0]->id, 2u);
    }
    std::filesystem::remove_all(dir);
}

// "nonsense" has too few cells and the last line has "x" for an id, which makes two bad lines; the
// good one between them must still be read. The header isn't counted as bad.
TEST(AlarmLog, UnreadableLinesAreCountedAndSkipped) {
    int bad = 0;
    const auto records =
        read_alarm_log(std::string(alarm_log_header) +
                           "\nnonsense\n2026-12-16T22:00:00.000Z,raised,3,u,temperature>60,"
                           "2026-12-16T22:00:00.000Z,,61,\n2026-12-16T22:00:00.000Z,raised,x,u,"
                           "temperature>60,2026-12-16T22:00:00.000Z,,61,\n",
                       bad);
    EXPECT_EQ(bad, 2);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, 3u);
}

// Cells a spreadsheet would run as formulas are defused; numbers, negative
// ones included, stay numbers; quoting still follows RFC 4180.
TEST(AlarmLog, CellsAreSafeInASpreadsheet) {
    // A leading =, +, -, @, tab or carriage return gets an apostrophe and quotes unless the whole
    // cell is a number, so "-12.5" stays bare but "-1e" and "-." don't. An apostrophe already in
    // front of such a cell is doubled, else "'=1" would read back as "=1"; "'plain" needs no such
    // care.
    const struct {
        const char* field;
        const char* written;
    } cases[] = {
        {"bench-1", "bench-1"},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+1+cmd|' /C calc'!A0", "\"'+1+cmd|' /C calc'!A0\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"\r=1", "\"'\r=1\""},
        {"-", "\"'-\""},
        {"-12.5", "-12.5"},
        {"+3", "+3"},
        {"-1.5e-07", "-1.5e-07"},
        {"-1e", "\"'-1e\""},
        {"-.", "\"'-.\""},
        {"'=1", "\"''=1\""},
        {"'-12.5", "\"''-12.5\""},
        {"'plain", "'plain"},
        {"a,b", "\"a,b\""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spreadsheet_safe_field(c.field), c.written) << c.field;
    }
    // What was written reads back as the text given (the reader unquotes,
    // field_as_written takes the apostrophe it added away).
    for (const char* cell : {"=1", "'=1", "''=1", "-12.5", "'-12.5", "'x", "@", "x"}) {
        std::string written = spreadsheet_safe_field(cell);
        // None of these cells holds a quote, so taking off the outer pair is all the unquoting
        // needed here.
        if (written.size() > 1 && written.front() == '"') {
            written = written.substr(1, written.size() - 2);
        }
        EXPECT_EQ(field_as_written(written), cell) << written;
    }
}

// A hostile unit and user, and a peak below zero, through the log and back.
TEST(AlarmLog, DefusedCellsReadBackWhole) {
    // No log file is opened: the line is built straight from the hub's record and handed to the
    // reader as text.
    HubSettings s;
    s.rules = {rule("temperature<-10 for 0s")};
    HubCore hub(s);
    const std::string unit = "=1+2";
    hub.on_message("kestrin/" + unit + "/health", health(-12.5), 2);
    ASSERT_TRUE(hub.acknowledge(1, "@ann", 3));
    const AlarmRecord r = *hub.alarms().recent(1)[0];
    const AlarmChange c{AlarmEvent::acknowledged, r, 3};
    const std::string line = alarm_log_line(c);
    // The unit is defused, while the rule stays bare because its minus isn't the first character.
    EXPECT_NE(line.find(",\"'=1+2\",temperature<-10 for 0s,"), std::string::npos) << line;
    // The peak stays a bare number although it starts with a minus, and the user is the last cell
    // of the line.
    EXPECT_NE(line.find(",-12.5,\"'@ann\"\n"), std::string::npos) << line;
    int bad = -1;
    const auto records = read_alarm_log(std::string(alarm_log_header) + "\n" + line, bad);
    EXPECT_EQ(bad, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].unit, unit);
    EXPECT_EQ(records[0].acked_by, "@ann");
    EXPECT_EQ(records[0].peak, -12.5);
    EXPECT_EQ(records[0].rule, "temperature<-10 for 0s");
}

// The retained state on PREFIX/UNIT/alarm: every rule of the unit, raised
// ones with start, peak and who acknowledged them.
TEST(HubCore, PublishesEachUnitsAlarmStateRetained) {
    HubSettings s;
    // The third rule belongs to another unit, so bench-1's state lists only the first two, in this
    // order; the index 1 used below relies on it.
    s.rules = {rule("temperature>60 for 0s"), rule("offline>10s"), rule("other:voltage<3")};
    HubCore hub(s);
    hub.on_message("kestrin/bench-1/online", "true", 1);
    auto pubs = hub.take_publishes();
    ASSERT_EQ(pubs.size(), 1u);
    EXPECT_EQ(pubs[0].topic, "kestrin/bench-1/alarm");
    json::value v = json::parse(pubs[0].payload);
    EXPECT_EQ(v.at("raised").as_bool(), false);
    ASSERT_EQ(v.at("alarms").as_array().size(), 2u);
    hub.on_message("kestrin/bench-1/online", "false", 2);
    // Time alone raises this alarm, with no further message: 12.5 - 2 = 10.5 s offline is over the
    // limit, and the start is 2 + 10 = 12, twelve seconds into 1970. Going offline at 2 changed no
    // alarm, so only one publish is waiting.
    hub.tick(12.5);
    pubs = hub.take_publishes();
    ASSERT_EQ(pubs.size(), 1u);
    v = json::parse(pubs[0].payload);
    EXPECT_EQ(v.at("raised").as_bool(), true);
    const json::value& off = v.at("alarms").at(1);
    EXPECT_EQ(off.at("rule").as_string(), "offline>10s");
    EXPECT_EQ(off.at("state").as_string(), "raised");
    EXPECT_EQ(off.at("start").as_string(), "1970-01-01T00:00:12.000Z");
    EXPECT_TRUE(off.at("acked_by").is_null());
    EXPECT_TRUE(hub.take_alarms_changed());
    const json::value list = json::parse(hub.alarms_json(13));
    // The list holds alarms that were raised, not one entry per rule as the published state does.
    EXPECT_EQ(list.at("alarms").as_array().size(), 1u);
}

}  // namespace
