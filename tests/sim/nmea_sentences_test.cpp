/*
 * Checks the text sentences made from a position fix: their exact wording, what they leave empty
 * when the solution is missing, and which of them a mask selects. The tests start from one example
 * fix and change only the fields that matter to the case, so the expected texts share the same
 * time and place. Validity is carried by several fields together, so a test that takes the
 * solution away must clear the DOPs, the satellite count and the channels' pvt flags alike.
 */
#include "tools/kestrin_sim/nmea_sentences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/nmea_checksum.h"
#include "tools/kestrin_sim/gps_time.h"

using namespace kestrin::sim;

namespace {

constexpr double pi = 3.14159265358979323846;

// 2023-11-14 22:13:20 UTC, at 50 deg 30' N, 14 deg 15' W, 412 m, moving due
// north at 100 m/s, two satellites used.
Fix example_fix() {
    Fix f;
    // The fix keeps GPS time, which ran 18 leap seconds ahead of UTC at this date; the sentences
    // must show 22:13:20 again.
    f.gps_seconds = gps_seconds_from_unix(1700000000.0);
    f.lat = 50.5;
    f.lon = -14.25;
    f.h = 412.0;
    const double lat = f.lat * pi / 180;
    const double lon = f.lon * pi / 180;
    // The unit vector pointing north, in earth-fixed axes, times 100. It should come out as course
    // 0.0, 194.4 knots (100 * 3600 / 1852) and 360.0 km/h.
    f.vx = -100 * std::sin(lat) * std::cos(lon);
    f.vy = -100 * std::sin(lat) * std::sin(lon);
    f.vz = 100 * std::cos(lat);
    f.pdop = 1.5;
    f.gdop = 2.0;
    f.sats = 2;
    const std::uint8_t prns[] = {5, 12, 7, 30, 2, 9, 17, 21, 24, 11, 14, 19, 28, 31, 1};
    // The list needs at least as many numbers as there are channels, since it is indexed by
    // channel. The first two channels carry pvt, which must agree with sats = 2 above.
    for (std::size_t k = 0; k < f.channels.size(); ++k) {
        f.channels[k].prn = prns[k];
        f.channels[k].cn0 = static_cast<int>(30 + k);
        f.channels[k].pvt = k < 2;
        f.channels[k].elevation = 5.0 * static_cast<double>(k);
        f.channels[k].azimuth = 24.0 * static_cast<double>(k) + 0.4;
    }
    return f;
}

TEST(NmeaSentences, BuildsStandardSentencesFromTheFix) {
    const Fix f = example_fix();
    EXPECT_EQ(gga_sentence(f),
              "$GPGGA,221320.00,5030.0000,N,01415.0000,W,1,02,0.9,412.0,M,0.0,M,,*45\r\n");
    // The last three fields are PDOP, HDOP and VDOP; 0.9 and 1.2 are 0.6 and 0.8 of 1.5, so their
    // squares add up to that of PDOP.
    EXPECT_EQ(gsa_sentence(f), "$GPGSA,A,3,05,12,,,,,,,,,,,1.5,0.9,1.2*3A\r\n");
    EXPECT_EQ(gll_sentence(f), "$GPGLL,5030.0000,N,01415.0000,W,221320.00,A,A*7C\r\n");
    EXPECT_EQ(rmc_sentence(f),
              "$GPRMC,221320.00,A,5030.0000,N,01415.0000,W,194.4,0.0,141123,,,A*47\r\n");
    EXPECT_EQ(vtg_sentence(f), "$GPVTG,0.0,T,,M,194.4,N,360.0,K,A*00\r\n");

    const std::vector<std::string> gsv = gsv_sentences(f);
    ASSERT_EQ(gsv.size(), 4u);
    EXPECT_EQ(gsv[0].substr(0, 50), "$GPGSV,4,1,15,05,00,000,30,12,05,024,31,07,10,048,");
    EXPECT_EQ(gsv[3].substr(0, 24), "$GPGSV,4,4,15,28,60,288,");
    // Three commas in the head and four for each satellite: 15 satellites at four to a sentence
    // leave three for the last, which is not padded with empty fields.
    EXPECT_EQ(std::count(gsv[3].begin(), gsv[3].end(), ','), 3 + 3 * 4) << "three satellites";
}

TEST(NmeaSentences, PropagatedPositionIsFlaggedAndCoordinatesCarry) {
    Fix f = example_fix();
    f.pdop = 0;  // no satellite solution
    f.sats = 0;
    // With zero whole degrees the sign survives only in the letter S, so it must be taken from the
    // value and not from the degrees.
    f.lat = -0.5;
    // The minutes are 59.9999994, which four decimals would print as 60.0000; the carry gives
    // 18000.0000 instead.
    f.lon = 179.99999999;  // rounds up into the next degree
    for (TrackedChannel& c : f.channels) {
        c.pvt = false;
    }
    EXPECT_EQ(gga_sentence(f),
              "$GPGGA,221320.00,0030.0000,S,18000.0000,E,6,00,,412.0,M,0.0,M,,*65\r\n");
    EXPECT_EQ(gsa_sentence(f), "$GPGSA,A,1,,,,,,,,,,,,,,,*1E\r\n");
    EXPECT_EQ(rmc_sentence(f).substr(0, 44), "$GPRMC,221320.00,V,0030.0000,S,18000.0000,E,");
    EXPECT_NE(gll_sentence(f).find(",V,E*"), std::string::npos);
}

// After a start, before the first fix: no position at all, so no
// coordinates (never 0 N 0 E), fix quality 0, status not valid.
TEST(NmeaSentences, NoPositionYetLeavesThePositionFieldsEmpty) {
    Fix f = example_fix();
    // The zeros below would also be a real place, so this flag alone tells that there is no
    // position. Time and date stay known and are still sent.
    f.position_known = false;
    f.lat = f.lon = f.h = 0;
    f.vx = f.vy = f.vz = 0;
    f.pdop = f.gdop = 0;
    f.sats = 0;
    for (TrackedChannel& c : f.channels) {
        c.pvt = false;
    }
    const struct {
        std::string got, want_body;
    } cases[] = {
        {gga_sentence(f), "GPGGA,221320.00,,,,,0,00,,,M,,M,,"},
        {gsa_sentence(f), "GPGSA,A,1,,,,,,,,,,,,,,,"},
        {gll_sentence(f), "GPGLL,,,,,221320.00,V,N"},
        {rmc_sentence(f), "GPRMC,221320.00,V,,,,,,,141123,,,N"},
        {vtg_sentence(f), "GPVTG,,T,,M,,N,,K,N"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, kestrin::add_nmea_chacksum("$" + c.want_body + "*"));
    }
}

// Bits 0 to 5 select GGA, GSA, GLL, RMC, VTG and GSV, sent in that order; the two top bits have no
// effect, as 0xFF shows.
TEST(NmeaSentences, SecondMaskChoosesTheSentences) {
    const Fix f = example_fix();
    const struct {
        std::uint8_t mask2;
        std::vector<std::string> ids;
    } cases[] = {
        {0x00, {}},
        {0x01, {"GPGGA"}},
        {0x02, {"GPGSA"}},
        {0x04, {"GPGLL"}},
        {0x08, {"GPRMC"}},
        {0x10, {"GPVTG"}},
        {0x20, {"GPGSV", "GPGSV", "GPGSV", "GPGSV"}},
        {0x09, {"GPGGA", "GPRMC"}},
        {0xFF, {"GPGGA", "GPGSA", "GPGLL", "GPRMC", "GPVTG", "GPGSV", "GPGSV", "GPGSV", "GPGSV"}},
    };
    for (const auto& c : cases) {
        const std::string all = standard_sentences(c.mask2, f);
        std::vector<std::string> ids;
        std::size_t from = 0;
        while (from < all.size()) {
            const std::size_t end = all.find("\r\n", from);
            // Without this stop, npos + 2 would wrap round to 1 and the loop would never end.
            ASSERT_NE(end, std::string::npos);
            const std::string line = all.substr(from, end + 2 - from);
            EXPECT_TRUE(kestrin::chack_nmea(line)) << line;
            // NMEA 0183 allows 82 characters, counting the dollar sign and the CR LF.
            EXPECT_LE(line.size(), 82u) << line;
            ids.push_back(line.substr(1, 5));
            from = end + 2;
        }
        EXPECT_EQ(ids, c.ids) << "mask " << int(c.mask2);
    }
}

}  // namespace
