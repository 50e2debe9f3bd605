/*
 * Runs the simulator's satellite tracking in one-second steps and checks the receiver readings it
 * produces. Both tests build a TrackingState from a seed, call tracking_start once, advance it
 * with tracking_step and read the result through tracking_fill. One follows a single long run for
 * limits and drift, the other compares short runs by seed.
 */
#include "tools/kestrin_sim/tracking.h"

#include <gtest/gtest.h>

#include <set>

using namespace kestrin::sim;

namespace {

// Three hours of one-second epochs: every channel passes through several
// satellites, and every value stays where a receiver would put it.
TEST(Tracking, StaysPlausibleOverHours) {
    TrackingState st(7);
    tracking_start(st);
    std::set<int> prns_seen;
    int min_i = 1000, max_i = 0;
    double min_u = 100, max_u = 0, min_t = 100, max_t = -100;
    for (int t = 0; t < 3 * 3600; ++t) {
        tracking_step(st, 1.0);
        Fix f;
        tracking_fill(st, t % 2 == 0, f);
        std::set<int> prns;
        int used = 0;
        for (const TrackedChannel& c : f.channels) {
            ASSERT_GE(c.prn, 1);
            ASSERT_LE(c.prn, 32);
            prns.insert(c.prn);
            ASSERT_GE(c.cn0, 25);
            ASSERT_LE(c.cn0, 50);
            ASSERT_TRUE(!c.verif || c.pvt) << "verified but not used";
            used += c.pvt ? 1 : 0;
        }
        // A set keeps one copy of each PRN, so a satellite held by two channels shortens it.
        ASSERT_EQ(prns.size(), 15u) << "a PRN tracked twice at " << t;
        ASSERT_EQ(f.sats, used);
        if (f.pdop > 0) {
            ASSERT_GE(f.sats, 4);
            ASSERT_GE(f.pdop, 1.0);
            ASSERT_GT(f.gdop, f.pdop);
            // A PDOP of 2.25 gives 9 and passes; 2.3 gives 9.2 and fails.
            ASSERT_EQ(f.pdop * 4, std::floor(f.pdop * 4)) << "PDOP in quarters";
        }
        // The antenna is on in even seconds, and its feed current is then part of rx_i. It is
        // taken off before the range check and the drift figures, or the switching itself would
        // pass for drift.
        const int feed = t % 2 == 0 ? antenna_feed_current : 0;
        ASSERT_EQ(f.ant_current, feed != 0);
        ASSERT_GE(f.rx_i - feed, current_range.lo);
        ASSERT_LE(f.rx_i - feed, current_range.hi);
        // The voltage limits count fiftieths and the temperature limits halves, so 3.3 is compared
        // as 165 and -3.5 as -7.
        ASSERT_GE(f.rx_u * 50, voltage_range.lo);
        ASSERT_LE(f.rx_u * 50, voltage_range.hi);
        ASSERT_GE(f.rx_temp * 2, temperature_range.lo);
        ASSERT_LE(f.rx_temp * 2, temperature_range.hi);
        prns_seen.insert(prns.begin(), prns.end());
        min_i = std::min(min_i, f.rx_i - feed);
        max_i = std::max(max_i, f.rx_i - feed);
        min_u = std::min(min_u, f.rx_u);
        max_u = std::max(max_u, f.rx_u);
        min_t = std::min(min_t, f.rx_temp);
        max_t = std::max(max_t, f.rx_temp);
    }
    // With 15 PRNs at a time, more than 25 can only come from channels changing satellites.
    EXPECT_GT(prns_seen.size(), 25u) << "satellites set and new ones rise";
    EXPECT_GT(max_i - min_i, 5) << "supply current drifts";
    EXPECT_GT(max_u - min_u, 0.05) << "supply voltage drifts";
    EXPECT_GT(max_t - min_t, 3.0) << "temperature drifts";
}

TEST(Tracking, SameSeedSameSky) {
    auto run = [](std::uint32_t seed) {
        TrackingState st(seed);
        tracking_start(st);
        for (int t = 0; t < 100; ++t) {
            tracking_step(st, 1.0);
        }
        Fix f;
        tracking_fill(st, true, f);
        std::vector<int> v;
        for (const TrackedChannel& c : f.channels) {
            // Packs both values into one number: PRN 7 at 45 gives 745. With cn0 below 100 no two
            // pairs collide.
            v.push_back(c.prn * 100 + c.cn0);
        }
        v.push_back(f.rx_i);
        return v;
    };
    EXPECT_EQ(run(3), run(3));
    EXPECT_NE(run(3), run(4));
}

}  // namespace
