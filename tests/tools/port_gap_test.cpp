// What a live run with --reopen says about a lost port, as plain C++: the
// "no fix" sentences sent while the port is away (their times, their
// period, no burst after a late poll, the host's clock before any fix) and
// the JSON object of a port event.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/nmea_checksum.h"
#include "decoder/utc_time.h"
#include "tools/kestrin_decode/nav_fix.h"
#include "tools/kestrin_decode/no_fix_feed.h"
#include "tools/kestrin_decode/port_events.h"

namespace {

using namespace kestrin;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at - start));
        if (at == std::string::npos) {
            return out;
        }
        start = at + 1;
    }
}

// The sentences of one gap epoch by type ("GPRMC" -> its fields), in order.
std::vector<std::vector<std::string>> sentences_of(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : split(text, '\n')) {
        if (line.empty()) {
            continue;
        }
        EXPECT_TRUE(chack_nmea(line + "\n")) << line;
        out.push_back(split(line.substr(1, line.find('*') - 1), ','));
    }
    return out;
}

// A fix of the receiver at GPS week 2348, Thursday 00:00:00 + tow_offset.
NavFix fix_at(double tow_offset) {
    NavFix f;
    f.gps_seconds = 2348 * seconds_per_week + 345600 + tow_offset;
    f.leap_seconds = 18;
    f.utc = utc_from_gps(f.gps_seconds, f.leap_seconds);
    f.pos_stat = 2;
    f.has_position = true;
    return f;
}

// Checks one epoch of "no fix" sentences at a UTC time and gives it back.
void expect_no_fix_epoch(const std::string& text, const std::string& hhmmss,
                         const std::string& ddmmyy) {
    const auto s = sentences_of(text);
    ASSERT_EQ(s.size(), 4u) << text;
    EXPECT_EQ(s[0][0], "GPRMC");
    EXPECT_EQ(s[0][1], hhmmss);
    EXPECT_EQ(s[0][2], "V") << "RMC status: warning";
    EXPECT_EQ(s[0][3] + s[0][5] + s[0][7], "") << "no position";
    EXPECT_EQ(s[0][9], ddmmyy);
    EXPECT_EQ(s[0][12], "N") << "RMC mode: no fix";
    EXPECT_EQ(s[1][0], "GPGGA");
    EXPECT_EQ(s[1][1], hhmmss);
    EXPECT_EQ(s[1][6], "0") << "GGA quality: invalid";
    EXPECT_EQ(s[1][2] + s[1][4] + s[1][9], "") << "no position, no height";
    EXPECT_EQ(s[2][0], "GPGSA");
    EXPECT_EQ(s[2][2], "1") << "GSA: no fix";
    EXPECT_EQ(s[3][0], "GPZDA");
    EXPECT_EQ(s[3][1], hhmmss);
    EXPECT_EQ(s[3][2] + s[3][3] + s[3][4].substr(2), ddmmyy);
}

TEST(NoFixFeed, GoesOnFromTheLastFixAtTheReceiversPeriodUntilTheNextFix) {
    for (const int period_s : {1, 2}) {
        SCOPED_TRACE(period_s);
        const Steady::time_point t0 = Steady::now();
        const auto at = [&](double s) {
            return t0 +
                   std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(s));
        };
        NoFixFeed feed(std::nullopt, EpochOrder::feed);
        EXPECT_EQ(feed.due(at(0)), "") << "nothing while the port is there";
        feed.fix(fix_at(0), at(0));
        feed.fix(fix_at(period_s), at(period_s));
        EXPECT_EQ(feed.period_s(), period_s);
        feed.lost(at(period_s + 0.3), std::chrono::system_clock::now());
        EXPECT_TRUE(feed.away());
        // The next epoch comes one period after the last fix, not before.
        EXPECT_EQ(feed.due(at(2 * period_s - 0.01)), "");
        const std::string first = feed.due(at(2 * period_s));
        // 2025-01-08 23:59:42 UTC is the fix at tow offset 0.
        expect_no_fix_epoch(first, period_s == 1 ? "235944.00" : "235946.00", "080125");
        EXPECT_EQ(feed.due(at(2 * period_s + 0.5)), "") << "once an epoch";
        // A caller late by two and a half periods gets the latest epoch only.
        const std::string late = feed.due(at(5.5 * period_s));
        expect_no_fix_epoch(late, period_s == 1 ? "235947.00" : "235952.00", "080125");
        EXPECT_EQ(feed.due(at(5.9 * period_s)), "");
        // The receiver is back: the gap ends with its first frame.
        feed.fix(fix_at(6 * period_s), at(6 * period_s));
        EXPECT_FALSE(feed.away());
        EXPECT_EQ(feed.due(at(20 * period_s)), "");
    }
}

TEST(NoFixFeed, BeforeAnyFixTheHostsClockGivesTheTime) {
    // 2026-12-16T22:40:00.3Z on the host's clock.
    const std::chrono::system_clock::time_point wall{std::chrono::milliseconds(1797460800300LL)};
    const Steady::time_point now = Steady::now();
    NoFixFeed feed(std::nullopt, EpochOrder::feed);
    feed.lost(now, wall);
    EXPECT_EQ(feed.due(now + milliseconds(690)), "");
    expect_no_fix_epoch(feed.due(now + milliseconds(700)), "224001.00", "161226");
    expect_no_fix_epoch(feed.due(now + milliseconds(1700)), "224002.00", "161226");
}

TEST(NoFixFeed, InAFileTheGapEpochsKeepTheFilesOrder) {
    const std::chrono::system_clock::time_point wall{std::chrono::milliseconds(1797460800300LL)};
    const Steady::time_point now = Steady::now();
    NoFixFeed feed(std::nullopt, EpochOrder::record);
    feed.lost(now, wall);
    const std::string text = feed.due(now + milliseconds(700));
    EXPECT_EQ(text.rfind("$GPGGA,224001.00,,,,,0,00,", 0), 0u) << text;
    EXPECT_NE(text.find("$GPRMC,224001.00,V,"), std::string::npos) << text;
    EXPECT_EQ(text.find("$GPZDA"), std::string::npos) << text;
}

TEST(PortEvents, EachEventIsOneJsonObjectWithTheHostsUtcTime) {
    PortEvent e;
    e.state = PortState::lost;
    e.cause = "device disconnected or not responding";
    e.when = std::chrono::system_clock::time_point{std::chrono::seconds(1797460801)};
    e.bytes_before = 12345;
    EXPECT_EQ(utc_text(e.when), "2026-12-16T22:40:01Z");
    EXPECT_EQ(port_event_json(e),
              "{\"kind\":\"port\",\"state\":\"lost\",\"utc\":\"2026-12-16T22:40:01Z\",\"cause\":"
              "\"device disconnected or not responding\",\"bytes_before\":12345}");
    e.state = PortState::reopened;
    e.away = std::chrono::milliseconds(12500);
    EXPECT_EQ(port_event_json(e),
              "{\"kind\":\"port\",\"state\":\"reopened\",\"utc\":\"2026-12-16T22:40:01Z\","
              "\"cause\":\"device disconnected or not responding\",\"bytes_before\":12345,"
              "\"away_s\":12.5}");
    e.state = PortState::open;
    e.cause.clear();
    EXPECT_EQ(port_event_json(e),
              "{\"kind\":\"port\",\"state\":\"open\",\"utc\":\"2026-12-16T22:40:01Z\","
              "\"bytes_before\":12345}");
}

}  // namespace
