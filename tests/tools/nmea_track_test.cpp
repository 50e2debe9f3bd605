// The map and navigation formats of kestrin_decode as plain C++: GPS time on
// the calendar (week roll-over, leap seconds), the NMEA fields at the
// equator, the poles, the antimeridian and below the ellipsoid, the
// checksum of every sentence, what an empty or propagated fix says, and the
// KML and GPX tracks split where a fix has no position or the track crosses
// the antimeridian.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/nmea_checksum.h"
#include "decoder/gps_week.h"
#include "decoder/nmea_fields.h"
#include "decoder/utc_time.h"
#include "decoder/wgs84.h"
#include "tools/kestrin_decode/fix_sentences.h"
#include "tools/kestrin_decode/nav_fix.h"
#include "tools/kestrin_decode/track_text.h"

namespace {

using namespace kestrin;

// 2024-01-07 00:00:00 UTC, the start of GPS week 2296.
constexpr double week_2296_unix = 1704585600.0;

// The fix of one frame as kestrin_decode makes it from a capture dated at
// the start of week 2296.
NavFix nav_fix(const PositionFrame& p, std::optional<int> leap_seconds) {
    WeekPlacer weeks(week_2296_unix, std::nullopt);
    return kestrin::nav_fix(p, weeks.full_week(p.wn), leap_seconds);
}

std::vector<std::string> fields_of(const std::string& sentence) {
    const std::string body = sentence.substr(1, sentence.find('*') - 1);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = body.find(',', start);
        out.push_back(body.substr(start, comma - start));
        if (comma == std::string::npos) {
            return out;
        }
        start = comma + 1;
    }
}

// A position frame as the receiver would send it: week 300 (2348), Thursday
// 00:00:00 GPS time, the raw position non-zero, PDOP 1.5, 7 satellites.
PositionFrame frame_of(FrameKind kind, int pos_stat) {
    PositionFrame p;
    p.kind = kind;
    p.wn = 300;
    p.tow = 345600;
    p.raw_pos[0] = 1;
    p.pdop_raw = 6;
    p.pdop = 1.5;
    p.pos_stat = pos_stat;
    p.sats = 7;
    return p;
}

// At a geodetic point, in a frame of an ECEF kind.
PositionFrame ecef_frame(const Geodetic& g, FrameKind kind = FrameKind::ecef_pos_velocity_status) {
    PositionFrame p = frame_of(kind, 2);
    const EcefPoint e = geodetic_to_ecef(g);
    p.x = e.x;
    p.y = e.y;
    p.z = e.z;
    return p;
}

PositionFrame llh_frame(double lat, double lon, double h) {
    PositionFrame p = frame_of(FrameKind::llh_pos, 3);
    p.lat = lat;
    p.lon = lon;
    p.h = h;
    return p;
}

TEST(GpsCalendar, TenBitWeeksArePlacedNearTheDateOrInTheEraGivenAndRollOverSmoothly) {
    struct Case {
        double reference_unix;
        std::optional<int> era;
        int wn, full;
    };
    const Case cases[] = {
        {week_2296_unix, std::nullopt, 248, 2296},  // the reference week itself
        {week_2296_unix, std::nullopt, 300, 2348},  // 2025-01-05
        {week_2296_unix, std::nullopt, 760, 2808},  // 9.8 years on: still this era
        {week_2296_unix, std::nullopt, 761, 1785},  // 9.8 years before
        // A 2023 capture dated 2026 is dated 2023, not 2042.
        {1.7e9 + 3 * 365 * 86400.0, std::nullopt, 2260 % 1024, 2260},
        {week_2296_unix, 1, 248, 1272},  // the era given wins over the date
        {0, std::nullopt, 5, 5},         // never before the GPS epoch
    };
    for (const Case& c : cases) {
        WeekPlacer weeks(c.reference_unix, c.era);
        EXPECT_EQ(weeks.full_week(c.wn), c.full) << c.wn;
    }

    // The last second of week 1023 and the first of week 0 are one second
    // apart on the calendar too.
    PositionFrame before = llh_frame(10, 10, 10);
    before.wn = 1023;
    before.tow = 604799;
    PositionFrame after = before;
    after.wn = 0;
    after.tow = 0;
    WeekPlacer era2(week_2296_unix, 2);
    const NavFix a = kestrin::nav_fix(before, era2.full_week(before.wn), std::nullopt);
    const NavFix b = kestrin::nav_fix(after, era2.full_week(after.wn), std::nullopt);
    EXPECT_EQ(a.full_week, 3071);
    EXPECT_EQ(b.full_week, 3072);
    EXPECT_EQ(b.gps_seconds - a.gps_seconds, 1.0);
    // Week 3072 begins on Sunday 2038-11-21, 00:00:00 GPS time, which is
    // 18 s earlier in UTC.
    EXPECT_EQ(fields_of(rmc_sentence(a))[1], "235941.00");
    EXPECT_EQ(fields_of(rmc_sentence(a))[9], "201138");
    EXPECT_EQ(fields_of(rmc_sentence(b))[1], "235942.00");
    EXPECT_EQ(fields_of(rmc_sentence(b))[9], "201138");
}

TEST(GpsCalendar, LeapSecondsComeFromTheTableOrTheOverride) {
    // GPS seconds of the leap second at the end of 2016, on either side.
    EXPECT_EQ(gps_utc_offset(1167264017), 17);
    EXPECT_EQ(gps_utc_offset(1167264018), 18);
    EXPECT_EQ(gps_utc_offset(0), 0);
    EXPECT_EQ(gps_utc_offset(46828800), 0);  // GPS time of 1981-06-30 23:59:60 UTC
    EXPECT_EQ(gps_utc_offset(46828801), 1);

    struct Case {
        std::optional<int> leap;
        const char* time;
        const char* date;
    };
    // Week 2348 (2025-01-05), Sunday 00:00:00 GPS time.
    const Case cases[] = {
        {std::nullopt, "235942.00", "040125"},  // the table: 18 s, the day before
        {18, "235942.00", "040125"},
        {0, "000000.00", "050125"},   // UTC = GPS time
        {19, "235941.00", "040125"},  // a leap second the table does not know yet
    };
    PositionFrame p = llh_frame(10, 10, 10);
    p.wn = 300;
    p.tow = 0;
    for (const Case& c : cases) {
        const NavFix f = nav_fix(p, c.leap);
        const std::vector<std::string> rmc = fields_of(rmc_sentence(f));
        EXPECT_EQ(rmc[1], c.time) << c.leap.value_or(-1);
        EXPECT_EQ(rmc[9], c.date) << c.leap.value_or(-1);
        EXPECT_EQ(fields_of(gga_sentence(f))[1], c.time);
    }
    // Hundredths are rounded, and carry into the seconds.
    p.tow = 12.996;
    EXPECT_EQ(fields_of(gga_sentence(nav_fix(p, 0)))[1], "000013.00");
    p.tow = 12.994;
    EXPECT_EQ(fields_of(gga_sentence(nav_fix(p, 0)))[1], "000012.99");
}

TEST(NmeaFields, AnglesAtTheEquatorThePolesAndTheAntimeridian) {
    struct Case {
        double deg;
        const char* lat;
        const char* lon;
    };
    const Case cases[] = {
        {0.0, "0000.00000,N", "00000.00000,E"},
        {-0.0, "0000.00000,N", "00000.00000,E"},
        {-1e-9, "0000.00000,N", "00000.00000,E"},  // rounds to zero: no "S" or "W"
        {90.0, "9000.00000,N", "09000.00000,E"},
        {-90.0, "9000.00000,S", "09000.00000,W"},
        {-14.5, "1430.00000,S", "01430.00000,W"},
        {50.9999999999, "5100.00000,N", "05100.00000,E"},  // minutes carry into degrees
        {12.3456789, "1220.74073,N", "01220.74073,E"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nmea_latitude(c.deg, 5), c.lat) << c.deg;
        EXPECT_EQ(nmea_longitude(c.deg, 5), c.lon) << c.deg;
    }
    EXPECT_EQ(nmea_longitude(180.0, 5), "18000.00000,E");
    EXPECT_EQ(nmea_longitude(-180.0, 5), "18000.00000,W");
    EXPECT_EQ(nmea_longitude(179.9999999999, 5), "18000.00000,E");
    EXPECT_EQ(nmea_longitude(-179.99999, 5), "17959.99940,W");
    EXPECT_EQ(nmea_latitude(-45.5, 4), "4530.0000,S");
}

// The GSA satellite fields, as the simulator's UART 1 and kestrin_decode
// --nmea both write them.
TEST(NmeaFields, GsaSatelliteFieldsAreTheUsedPrnsThenEmptyOnesTwelveInAll) {
    const struct {
        std::vector<int> used;
        const char* fields;
    } cases[] = {
        {{}, ",,,,,,,,,,,,"},
        {{5, 12}, ",05,12,,,,,,,,,,"},
        {{0, 7, 0}, ",07,,,,,,,,,,,"},  // a channel without a satellite is none
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, ",01,02,03,04,05,06,07,08,09,10,11,12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gsa_prn_fields(c.used), c.fields);
    }
    EXPECT_EQ(nmea_sentence("GPGSA,A,1"), "$GPGSA,A,1*32\r\n");
}

TEST(FixSentences, EcefFramesArePlacedWithTheWgs84Routine) {
    struct Case {
        Geodetic at;
        const char* lat;
        const char* lon;
        const char* height;
    };
    const Case cases[] = {
        {{0, 0, 0}, "0000.00000,N", "00000.00000,E", "0.00"},             // equator, prime meridian
        {{90, 0, 400000}, "9000.00000,N", "00000.00000,E", "400000.00"},  // north pole, in orbit
        {{-90, 0, 12.5}, "9000.00000,S", "00000.00000,E", "12.50"},       // south pole
        {{0, 180, 100}, "0000.00000,N", "18000.00000,E", "100.00"},       // antimeridian
        {{-33.5, -179.75, 20}, "3330.00000,S", "17945.00000,W", "20.00"},
        {{31.5, 35.5, -430.25}, "3130.00000,N", "03530.00000,E", "-430.25"},  // below the ellipsoid
    };
    for (const Case& c : cases) {
        const NavFix f = nav_fix(ecef_frame(c.at), std::nullopt);
        const std::vector<std::string> gga = fields_of(gga_sentence(f));
        ASSERT_EQ(gga.size(), 15u);
        EXPECT_EQ(gga[2] + "," + gga[3], c.lat) << c.at.lat << " " << c.at.lon;
        EXPECT_EQ(gga[4] + "," + gga[5], c.lon) << c.at.lat << " " << c.at.lon;
        EXPECT_EQ(gga[9], c.height) << c.at.lat << " " << c.at.lon;
        EXPECT_EQ(gga[10] + gga[11] + gga[12], "M0.0M");  // above the ellipsoid, separation 0
    }
}

TEST(FixSentences, TheExampleLlhFrameGivesTheseSentences) {
    // The decoder's example frame: week 300 (2348), Thursday 00:00:00 GPS
    // time, 50 N 14.5 W, 300.25 m, PDOP 1.5, verified, 7 satellites.
    const NavFix f = nav_fix(llh_frame(50, -14.5, 300.25), std::nullopt);
    EXPECT_EQ(fix_sentences(f),
              "$GPGGA,235942.00,5000.00000,N,01430.00000,W,1,07,1.50,300.25,M,0.0,M,,*41\r\n"
              "$GPRMC,235942.00,A,5000.00000,N,01430.00000,W,,,080125,,,A*4A\r\n"
              "$GPGSA,A,3,,,,,,,,,,,,,1.50,,*06\r\n");
    // A live feed for gpsd: RMC first and ZDA last, the order in which gpsd
    // reports each epoch once; its first epoch with a fix leads with GGA.
    EXPECT_EQ(fix_sentences(f, EpochOrder::feed),
              "$GPRMC,235942.00,A,5000.00000,N,01430.00000,W,,,080125,,,A*4A\r\n"
              "$GPGGA,235942.00,5000.00000,N,01430.00000,W,1,07,1.50,300.25,M,0.0,M,,*41\r\n"
              "$GPGSA,A,3,,,,,,,,,,,,,1.50,,*06\r\n"
              "$GPZDA,235942.00,08,01,2025,00,00*61\r\n");
    EXPECT_EQ(fix_sentences(f, EpochOrder::feed_start),
              "$GPGGA,235942.00,5000.00000,N,01430.00000,W,1,07,1.50,300.25,M,0.0,M,,*41\r\n"
              "$GPRMC,235942.00,A,5000.00000,N,01430.00000,W,,,080125,,,A*4A\r\n"
              "$GPGSA,A,3,,,,,,,,,,,,,1.50,,*06\r\n"
              "$GPZDA,235942.00,08,01,2025,00,00*61\r\n");
    PositionFrame none = llh_frame(50, -14.5, 300.25);
    none.pos_stat = 0;
    EXPECT_EQ(
        fix_sentences(nav_fix(none, std::nullopt), EpochOrder::feed_start).rfind("$GPRMC,", 0), 0u)
        << "without a fix RMC leads always: gpsd takes no time from such a GGA";
}

TEST(FixSentences, SpeedAndCourseOverGroundFromTheEcefVelocity) {
    struct Case {
        Geodetic at;
        double east, north, up;  // m/s
        const char* knots;
        const char* course;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, 10, 0, "19.44", "0.00"},                // north
        {{0, 0, 0}, 10, 0, 5, "19.44", "90.00"},               // east; climbing adds nothing
        {{45, 90, 0}, -7000, -7000, 0, "19243.08", "225.00"},  // south-west, orbital speed
        {{0, 0, 0}, -0.0001, 10, 0, "19.44", "0.00"},          // just west of north: 0, not 360
    };
    for (const Case& c : cases) {
        PositionFrame p = ecef_frame(c.at);
        // The local east, north, up vector in ECEF.
        const double d = 3.14159265358979323846 / 180.0;
        const double sl = std::sin(c.at.lat * d), cl = std::cos(c.at.lat * d);
        const double so = std::sin(c.at.lon * d), co = std::cos(c.at.lon * d);
        p.vx = -so * c.east - sl * co * c.north + cl * co * c.up;
        p.vy = co * c.east - sl * so * c.north + cl * so * c.up;
        p.vz = cl * c.north + sl * c.up;
        const std::vector<std::string> rmc = fields_of(rmc_sentence(nav_fix(p, std::nullopt)));
        EXPECT_EQ(rmc[7], c.knots) << c.east << " " << c.north;
        EXPECT_EQ(rmc[8], c.course) << c.east << " " << c.north;
    }
    // Kinds without velocity leave both fields empty.
    for (const FrameKind kind : {FrameKind::ecef_pos}) {
        const std::vector<std::string> rmc =
            fields_of(rmc_sentence(nav_fix(ecef_frame({10, 10, 10}, kind), std::nullopt)));
        EXPECT_EQ(rmc[7] + rmc[8], "");
    }
    EXPECT_EQ(fields_of(rmc_sentence(nav_fix(llh_frame(1, 1, 1), std::nullopt)))[7], "");
}

TEST(FixSentences, EachPositionStateGradesTheFixAndEmptiesWhatIsUnknown) {
    struct Case {
        int pos_stat;
        std::uint8_t pdop_raw;
        const char* quality;
        const char* hdop;
        const char* rmc_status_mode;
        const char* gsa_mode;
        const char* pdop;
    };
    const Case cases[] = {
        {0, 0, "0", "", "VN", "1", ""},          // No pos
        {0, 8, "0", "", "VN", "1", ""},          // No pos, whatever PDOP byte it sent
        {1, 0, "6", "", "VE", "3", ""},          // Propag pos: estimated, no DOP
        {2, 8, "1", "2.00", "AA", "3", "2.00"},  // GPS pos
        {3, 9, "1", "2.25", "AA", "3", "2.25"},  // Verif GPS pos
    };
    for (const Case& c : cases) {
        PositionFrame p = ecef_frame({10, 20, 30});
        p.pos_stat = c.pos_stat;
        p.pdop_raw = c.pdop_raw;
        p.pdop = c.pdop_raw / 4.0;
        if (c.pos_stat == 0) {
            p.raw_pos[0] = 0;
        }
        const NavFix f = nav_fix(p, std::nullopt);
        const std::vector<std::string> gga = fields_of(gga_sentence(f));
        const std::vector<std::string> rmc = fields_of(rmc_sentence(f));
        const std::vector<std::string> gsa = fields_of(gsa_sentence(f));
        EXPECT_EQ(gga[6], c.quality) << c.pos_stat;
        EXPECT_EQ(gga[8], c.hdop) << c.pos_stat;
        EXPECT_EQ(rmc[2] + rmc[12], c.rmc_status_mode) << c.pos_stat;
        EXPECT_EQ(gsa[2], c.gsa_mode) << c.pos_stat;
        ASSERT_EQ(gsa.size(), 18u);
        EXPECT_EQ(gsa[15], c.pdop) << c.pos_stat;
        EXPECT_EQ(gsa[16] + gsa[17], "") << "HDOP and VDOP are not known";
        const bool placed = c.pos_stat != 0;
        EXPECT_EQ(gga[2].empty(), !placed) << c.pos_stat;
        EXPECT_EQ(gga[9].empty(), !placed) << c.pos_stat;
        EXPECT_EQ(rmc[3].empty(), !placed) << c.pos_stat;
        EXPECT_EQ(rmc[7].empty(), !placed) << "no place, no course: " << c.pos_stat;
        EXPECT_EQ(gga[1], "235942.00") << "the time is known without a position";
        EXPECT_EQ(rmc[9], "080125");
    }
    // An LLH latitude beyond the poles is no position; a longitude past the
    // antimeridian is brought back into range.
    EXPECT_EQ(fields_of(gga_sentence(nav_fix(llh_frame(91, 0, 0), std::nullopt)))[6], "0");
    EXPECT_EQ(fields_of(gga_sentence(nav_fix(llh_frame(10, 190, 0), std::nullopt)))[4],
              "17000.00000");
}

ChannelEntry channel(std::uint8_t prn, std::uint8_t cn0, bool pvt) {
    ChannelEntry c;
    c.prn = prn;
    c.cn0 = cn0;
    c.pvt = pvt;
    return c;
}

TEST(FixSentences, SatellitesFromTheChannels) {
    PositionFrame p = ecef_frame({10, 20, 30});
    // 13 channels with a PRN (one not tracking, C/N0 0), two empty.
    for (int k = 0; k < channel_count; ++k) {
        p.channels[static_cast<std::size_t>(k)] =
            channel(static_cast<std::uint8_t>(k < 13 ? k + 1 : 0),
                    static_cast<std::uint8_t>(k == 4 ? 0 : 30 + k), k % 2 == 0);
    }
    const NavFix f = nav_fix(p, std::nullopt);
    const std::vector<std::string> gsv = gsv_sentences(f);
    ASSERT_EQ(gsv.size(), 4u);
    std::string prns, signals;
    for (std::size_t i = 0; i < gsv.size(); ++i) {
        const std::vector<std::string> v = fields_of(gsv[i]);
        EXPECT_EQ(v[1], "4");
        EXPECT_EQ(v[2], std::to_string(i + 1));
        EXPECT_EQ(v[3], "13");
        for (std::size_t k = 4; k + 3 < v.size() + 0; k += 4) {
            prns += v[k] + " ";
            EXPECT_EQ(v[k + 1] + v[k + 2], "") << "no elevation or azimuth";
            signals += v[k + 3] + " ";
        }
    }
    EXPECT_EQ(prns, "01 02 03 04 05 06 07 08 09 10 11 12 13 ");
    EXPECT_EQ(signals, "30 31 32 33  35 36 37 38 39 40 41 42 ");
    // Used in the solution: the channels with the pvt flag, at most 12.
    const std::vector<std::string> gsa = fields_of(gsa_sentence(f));
    EXPECT_EQ(gsa[3] + gsa[4] + gsa[5] + gsa[6] + gsa[7] + gsa[8] + gsa[9] + gsa[10],
              "01030507091113");

    // Channels all empty: one sentence says none is in view; frames without
    // channels say nothing about satellites.
    p.channels = {};
    EXPECT_EQ(gsv_sentences(nav_fix(p, std::nullopt)),
              std::vector<std::string>{add_nmea_chacksum("$GPGSV,1,1,00*")});
    EXPECT_TRUE(
        gsv_sentences(nav_fix(ecef_frame({1, 1, 1}, FrameKind::ecef_pos_velocity), std::nullopt))
            .empty());
}

TEST(FixSentences, EverySentenceIsCheckedOverEveryByteAndFitsTheStandardLength) {
    PositionFrame far = llh_frame(-89.999999, -179.999999, 4194303.75);
    far.sats = 15;
    far.pdop_raw = 255;
    far.pdop = 63.75;
    PositionFrame fast = ecef_frame({-45, 179, 2000000});
    fast.vx = fast.vy = fast.vz = -16384.0;
    fast.pdop_raw = 255;
    fast.pdop = 63.75;
    fast.sats = 15;
    for (std::size_t k = 0; k < fast.channels.size(); ++k) {
        fast.channels[k] = channel(static_cast<std::uint8_t>(200 + k), 63, true);
    }
    PositionFrame none = ecef_frame({0, 0, 0});
    none.pos_stat = 0;
    std::vector<std::string> sentences;
    for (const PositionFrame& p : {far, fast, none}) {
        const NavFix f = nav_fix(p, std::nullopt);
        sentences.push_back(gga_sentence(f));
        sentences.push_back(rmc_sentence(f));
        sentences.push_back(gsa_sentence(f));
        for (const std::string& s : gsv_sentences(f)) {
            sentences.push_back(s);
        }
        sentences.push_back(zda_sentence(f));
    }
    ASSERT_EQ(sentences.size(), 17u);
    for (const std::string& s : sentences) {
        EXPECT_LE(s.size(), 82u) << "longer than NMEA 0183 allows: " << s;
        ASSERT_GE(s.size(), 6u);
        EXPECT_EQ(s.front(), '$');
        EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
        EXPECT_TRUE(chack_nmea(s)) << s;
        // Every byte of the body counts: changing any one of them (to a
        // byte that keeps the sentence's shape) breaks the checksum.
        const std::size_t star = s.find('*');
        ASSERT_EQ(star, s.size() - 5) << s;
        for (std::size_t i = 1; i < star; ++i) {
            std::string bad = s;
            bad[i] = static_cast<char>(bad[i] ^ 0x01);
            if (bad[i] == '*' || bad[i] == '$') {
                continue;
            }
            EXPECT_FALSE(chack_nmea(bad)) << "byte " << i << " of " << s;
        }
        EXPECT_EQ(s.find_first_not_of("$GPAQRMCSVNEWTZD,.*-0123456789ABCDEF\r\n"),
                  std::string::npos)
            << s;
    }
}

std::vector<NavFix> fixes_with_gaps() {
    // Two fixes, no position, three fixes, no position twice, one fix.
    const int pattern[] = {1, 1, 0, 1, 1, 1, 0, 0, 1};
    std::vector<NavFix> out;
    int k = 0;
    for (const int placed : pattern) {
        PositionFrame p = llh_frame(10 + k, -170 - k, 400000 + k);
        p.tow = 345600 + k;
        p.pos_stat = placed != 0 ? 2 : 0;
        out.push_back(nav_fix(p, std::nullopt));
        ++k;
    }
    return out;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(TrackText, FixesWithoutAPositionAreLeftOutAndSplitTheTrack) {
    for (const TrackFormat format : {TrackFormat::kml, TrackFormat::gpx}) {
        TrackText t(format);
        std::string doc = t.begin();
        for (const NavFix& f : fixes_with_gaps()) {
            doc += t.add(f);
        }
        doc += t.end();
        EXPECT_EQ(t.segments(), 3);
        EXPECT_EQ(t.points(), 6);
        if (format == TrackFormat::kml) {
            EXPECT_EQ(count(doc, "<Placemark>"), 3u);
            EXPECT_EQ(count(doc, "</Placemark>"), 3u);
            EXPECT_EQ(count(doc, "<LineString><altitudeMode>absolute</altitudeMode>"), 2u);
            EXPECT_EQ(count(doc, "<Point><altitudeMode>absolute</altitudeMode>"), 1u);
            // lon,lat,height of the second fix; the third is left out.
            EXPECT_NE(doc.find("-171.00000000,11.00000000,400001.000\n"), std::string::npos);
            EXPECT_EQ(doc.find(",12.00000000,"), std::string::npos);
            EXPECT_NE(doc.find("<name>Segment 2 from 2025-01-08T23:59:45.00Z</name>"),
                      std::string::npos);
            EXPECT_EQ(doc.substr(doc.size() - 19), "</Document>\n</kml>\n");
        } else {
            EXPECT_EQ(count(doc, "<trkseg>"), 3u);
            EXPECT_EQ(count(doc, "</trkseg>"), 3u);
            EXPECT_EQ(count(doc, "<trkpt "), 6u);
            EXPECT_NE(doc.find("<trkpt lat=\"11.00000000\" lon=\"-171.00000000\"><ele>400001.000"
                               "</ele><time>2025-01-08T23:59:43.00Z</time><sat>7</sat>"
                               "<pdop>1.50</pdop></trkpt>"),
                      std::string::npos)
                << doc;
            EXPECT_EQ(doc.substr(doc.size() - 14), "</trk>\n</gpx>\n");
        }
    }
}

// A live track is the pieces written so far followed by the tail: at every
// fix that must be the document a run ended there would have written, also
// while a piece's first point waits and around the antimeridian, where the
// points made on the meridian carry a time but no satellites of their own.
TEST(TrackText, WhatIsWrittenAndTheTailAreTheWholeTrackAtEveryFix) {
    const double lons[] = {179.5, 179.9, -179.9, 0, -179.7, 180, 179.9, -179.9, -179.8};
    std::vector<NavFix> fixes;
    for (std::size_t k = 0; k < std::size(lons); ++k) {
        PositionFrame p = llh_frame(10 + static_cast<double>(k), lons[k], 1000);
        p.tow = 345600 + static_cast<double>(k);
        p.pos_stat = k == 3 ? 0 : 2;  // no position: ends the piece
        fixes.push_back(nav_fix(p, std::nullopt));
    }
    for (const TrackFormat format : {TrackFormat::kml, TrackFormat::gpx}) {
        TrackText live(format);
        std::string written = live.begin();
        for (std::size_t n = 1; n <= fixes.size(); ++n) {
            written += live.add(fixes[n - 1]);
            TrackText ended(format);
            std::string whole = ended.begin();
            for (std::size_t k = 0; k < n; ++k) {
                whole += ended.add(fixes[k]);
            }
            whole += ended.end();
            EXPECT_EQ(written + live.tail(), whole) << n << " fixes";
        }
        const std::string doc = written + live.end();
        // 179.5 179.9 | -179.9 ; -179.7 -180 | 179.9 | -179.9 -179.8
        EXPECT_EQ(live.segments(), 5) << doc;
        EXPECT_EQ(live.points(), 8);
        if (format == TrackFormat::gpx) {
            EXPECT_NE(doc.find("<trkpt lat=\"11.50000000\" lon=\"180.00000000\"><ele>1000.000</ele>"
                               "<time>2025-01-08T23:59:43.50Z</time></trkpt>\n</trkseg>\n"
                               "<trkseg>\n<trkpt lat=\"11.50000000\" lon=\"-180.00000000\">"),
                      std::string::npos)
                << doc;
            EXPECT_EQ(count(doc, "<trkpt "), 8u + 5u) << doc;
        } else {
            EXPECT_EQ(count(doc, "<Point>"), 0u) << "every piece has two points: " << doc;
            EXPECT_NE(doc.find("-180.00000000,15.00000000,1000.000\n</coordinates>"),
                      std::string::npos)
                << "the fix on the meridian ends its piece: " << doc;
        }
    }
}

TEST(TrackText, ARunWithoutFixesIsStillAWholeDocument) {
    EXPECT_EQ(TrackText(TrackFormat::gpx).begin() + TrackText(TrackFormat::gpx).end(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<gpx version=\"1.1\" creator=\"kestrin_decode\" "
              "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
              "<trk><name>Kestrin track</name>\n</trk>\n</gpx>\n");
    TrackText kml(TrackFormat::kml);
    std::string one = kml.begin();
    one += kml.add(fixes_with_gaps()[0]);
    one += kml.end();
    EXPECT_EQ(count(one, "<Point>"), 1u);
    EXPECT_EQ(count(one, "<LineString>"), 0u);
}

}  // namespace
