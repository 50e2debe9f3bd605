// The pieces under the report: GPS time and its week era, gaps and time
// anomalies, thinning of the plots, the heat map and the ground track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/kestrin_report/plot_data.h"
#include "tools/kestrin_report/run_timeline.h"

namespace {

using namespace kestrin::report;

// One day into GPS week 2348, which is 2 * 1024 + 300, so wn 300 resolves to era 2 when this is
// the reference date.
constexpr double jan_2025_unix = 1736121600.0;

// Frames that differ in nothing but time: pos_stat is the same in each and the other fields keep
// their defaults. The order of the pairs is kept, so a test can make time step back.
std::vector<kestrin::PositionFrame> frames(const std::vector<std::pair<int, double>>& wn_tow) {
    std::vector<kestrin::PositionFrame> out;
    for (const auto& [wn, tow] : wn_tow) {
        kestrin::PositionFrame p;
        p.wn = wn;
        p.tow = tow;
        p.pos_stat = 2;
        out.push_back(p);
    }
    return out;
}

TEST(Timeline, WeekEraFromTheFileDateOrGiven) {
    struct Case {
        int wn;
        double reference_unix;
        std::optional<int> era;
        double week;
    };
    // Without a given era the week is the candidate wn + 1024 * era nearest the reference date.
    // For wn 1000 against week 2348 that is 2024, 324 weeks away, and not 3048, 700 weeks away. A
    // given era overrides the date, as the two cases with era 0 and 1 show.
    const Case cases[] = {
        {300, jan_2025_unix, std::nullopt, 2348},
        {300, 1000000000.0, std::nullopt, 1324},    // 2001
        {1000, jan_2025_unix, std::nullopt, 2024},  // 2018 is nearer than 2038
        {300, jan_2025_unix, 0, 300},
        {300, jan_2025_unix, 1, 1324},
        {5, 0.0, std::nullopt, 5},  // a date before the GPS epoch: the first era
    };
    for (const Case& c : cases) {
        const Timeline tl = build_timeline(frames({{c.wn, 10}}), c.reference_unix, c.era);
        EXPECT_EQ(tl.earliest, c.week * seconds_per_week + 10) << c.wn << " " << c.reference_unix;
    }
}

TEST(Timeline, WeekRolloverGoesOnButJumpsAndStepsBackShow) {
    // The reference puts wn 1023 in week 2047, so the wn 0 that follows has to become week 2048
    // for the three frames to span 2 s.
    const Timeline roll =
        build_timeline(frames({{1023, 604799}, {0, 0}, {0, 1}}), jan_2025_unix, std::nullopt);
    EXPECT_EQ(roll.latest - roll.earliest, 2);
    EXPECT_EQ(roll.period, 1);
    EXPECT_EQ(roll.jump_count, 0u);
    EXPECT_EQ(roll.backwards_count, 0u);

    // The steps are 1, -2, 1, three weeks, 1 and 3 s: the period must come out as 1 s although
    // half of them are something else.
    const Timeline odd = build_timeline(
        frames({{300, 100}, {300, 101}, {300, 99}, {300, 100}, {303, 100}, {303, 101}, {303, 104}}),
        jan_2025_unix, std::nullopt);
    EXPECT_EQ(odd.period, 1);
    ASSERT_EQ(odd.backwards_count, 1u);
    // The index is that of the frame after the step, here the 99 that follows 101, and the length
    // keeps its sign.
    EXPECT_EQ(odd.backwards[0].index, 2u);
    EXPECT_EQ(odd.backwards[0].length(), -2);
    ASSERT_EQ(odd.jump_count, 1u);
    EXPECT_EQ(odd.jumps[0].length(), 3 * seconds_per_week);
    ASSERT_EQ(odd.gap_count, 1u);  // 101 -> 104; the jump is not counted as a gap
    EXPECT_EQ(odd.gaps[0].length(), 3);
    // The earliest time is the lowest of all frames, not the first frame's, which is 100.
    EXPECT_EQ(odd.earliest, 2348 * seconds_per_week + 99);
    EXPECT_EQ(odd.latest, 2351 * seconds_per_week + 104);
}

TEST(Timeline, GapsAreListedLongestFirst) {
    std::vector<std::pair<int, double>> wt;
    for (double t : {0, 1, 2, 4, 5, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 30, 31, 32}) {
        wt.push_back({300, t});
    }
    const Timeline tl = build_timeline(frames(wt), jan_2025_unix, std::nullopt);
    ASSERT_EQ(tl.gap_count, 3u);
    EXPECT_EQ(tl.gaps[0].length(), 10);
    EXPECT_EQ(tl.gaps[1].length(), 6);
    EXPECT_EQ(tl.gaps[2].length(), 2);
    // A gap's length is the time between the frames on either side, so 5 to 15 counts 10 s: 10 + 6
    // + 2 = 18.
    EXPECT_EQ(tl.gap_total, 18);
}

TEST(Timeline, UtcAndDurationTexts) {
    // GPS - UTC was 0 until mid-1981, 13 s in 2000, 18 s since 2017.
    EXPECT_EQ(utc_text(0), "1980-01-06 00:00:00");
    EXPECT_EQ(utc_text(1000 * seconds_per_week), "1999-03-06 23:59:47");
    // 1000 s is 16 min 40 s, less the 18 s offset.
    EXPECT_EQ(utc_text(2348 * seconds_per_week + 1000), "2025-01-05 00:16:22");
    // The last second at 17 is the leap second itself, 23:59:60; 18 starts with midnight of
    // 2017-01-01 UTC.
    EXPECT_EQ(gps_utc_offset(1167264017), 17);
    EXPECT_EQ(gps_utc_offset(1167264018), 18);
    EXPECT_EQ(duration_text(0.25), "0.25 s");
    EXPECT_EQ(duration_text(200.5), "3 min 20.5 s");
    EXPECT_EQ(duration_text(43199), "11 h 59 min 59 s");
}

TEST(PlotData, ThinningKeepsEverySpikeAndBreaksAtGaps) {
    std::vector<double> t, a, b;
    for (int i = 0; i < 43200; ++i) {
        if (i >= 20000 && i < 20100) {
            continue;  // a gap of 100 s
        }
        t.push_back(i);
        // The spikes are single samples at different times in the two series, so rows chosen for
        // one series alone would lose the other's.
        a.push_back(i == 777 ? 99.0 : std::sin(i / 500.0));
        b.push_back(i == 30001 ? -50.0 : 1.0);
    }
    // The limit of 1.5 s lies between the ordinary step of 1 s and the 101 s from 19999 to 20100.
    const PlotRows rows = thin_series(t, {a, b}, 1.5, 1000);
    EXPECT_LE(rows.x.size(), 2u * 1000 + 2);
    EXPECT_TRUE(std::is_sorted(rows.x.begin(), rows.x.end()));
    // The row of NaN does not upset the searches for the extremes: a comparison with NaN is false,
    // and that row is not the first.
    EXPECT_EQ(*std::max_element(rows.y[0].begin(), rows.y[0].end()), 99.0);
    const double low = *std::min_element(rows.y[1].begin(), rows.y[1].end());
    EXPECT_EQ(low, -50.0);
    const auto sine_min = std::min_element(rows.y[0].begin(), rows.y[0].end());
    // Samples are 0.002 rad apart, so one lies within 0.001 rad of a trough, at most 5e-7 above
    // -1. The tolerance therefore asks for the lowest samples themselves, not averages.
    EXPECT_NEAR(*sine_min, -1.0, 1e-6);
    // One row of no values, inside the gap.
    std::vector<double> breaks;
    for (std::size_t r = 0; r < rows.x.size(); ++r) {
        if (std::isnan(rows.y[0][r])) {
            breaks.push_back(rows.x[r]);
        }
    }
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_GT(breaks[0], 19999);
    EXPECT_LT(breaks[0], 20100);
}

// A month of 1 Hz samples, a few of them out of time order, fills no more
// than the buckets; the page's rows stay within two a column and keep the
// spike; an hour of them is shown sample by sample.
TEST(PlotData, BucketsOfAMonthStayBoundedAndAnHourIsShownWhole) {
    const double t0 = 2348 * seconds_per_week;
    TimeBuckets month(1);
    for (int i = 0; i < 30 * 86400; ++i) {
        // k runs down from 1000000 to 999991 and goes on at 1000010, so 999991 to 999999 come
        // twice and 1000001 to 1000009 not at all. The count of samples below includes the
        // repeats.
        const int k = i >= 1000000 && i < 1000010 ? 2000000 - i : i;  // ten frames back in time
        const double v = k == 1234567 ? 500.0 : std::sin(k / 3000.0);
        month.add(t0 + k, &v, nullptr, 0, no_value, 0, 1);
    }
    EXPECT_EQ(month.samples(), 30u * 86400);
    EXPECT_FALSE(month.full_resolution());
    const PlotRows rows = month.rows({0}, t0, t0 + 30 * 86400 - 1, 1.5, 1500);
    EXPECT_LE(rows.x.size(), 2u * 1500);
    // The lower bound catches buckets too coarse for the page: nearly all of the 1500 columns,
    // 1728 s each, must have their two rows.
    EXPECT_GE(rows.x.size(), 2u * 1400);
    EXPECT_TRUE(std::is_sorted(rows.x.begin(), rows.x.end()));
    EXPECT_EQ(*std::max_element(rows.y[0].begin(), rows.y[0].end()), 500.0);
    EXPECT_NEAR(*std::min_element(rows.y[0].begin(), rows.y[0].end()), -1.0, 1e-6);

    TimeBuckets hour(1);
    std::vector<double> t;
    for (int i = 0; i < 3600; ++i) {
        const double v = i % 7;
        hour.add(t0 + i, &v, nullptr, 0, no_value, 0, i > 0 ? 1 : 0);
        t.push_back(t0 + i);
    }
    EXPECT_TRUE(hour.full_resolution());
    const PlotRows all = hour.rows({0}, t0, t0 + 3599, 1.5, 1500);
    // These 3600 rows are more than two for each of 1500 columns: at full resolution the column
    // count does not thin them.
    EXPECT_EQ(all.x, t);
    EXPECT_EQ(all.y[0][10], 3.0);
}

TEST(PlotData, FewSamplesPassUnchanged) {
    const std::vector<double> t = {0, 1, 2, 3};
    const std::vector<double> v = {5, no_value, 7, 8};
    // With a gap limit of 0 no break rows are added, and the sample without a value keeps its row
    // as NaN.
    const PlotRows rows = thin_series(t, {v}, 0, 1500);
    EXPECT_EQ(rows.x, t);
    EXPECT_EQ(rows.y[0][0], 5);
    EXPECT_TRUE(std::isnan(rows.y[0][1]));
    EXPECT_EQ(rows.y[0][3], 8);
}

TEST(PlotData, HeatMapHoldsTheHighestCn0PerPrnAndColumn) {
    const std::vector<double> t = {0, 1, 2, 3};
    const std::vector<std::vector<ChannelSample>> s = {
        {{3, 40}, {0, 0}}, {{3, 45}}, {{7, 30}, {33, 20}}, {}};
    // Four samples in two columns: times 0 and 1 share column 0, where PRN 3 has 40 and then 45,
    // and times 2 and 3 share column 1. A cell nothing fell into holds -1.
    const HeatMap map = cn0_heat_map(t, s, 2);
    EXPECT_EQ(map.prns, 33);  // a PRN above 32 adds its row
    EXPECT_EQ(map.at(3, 0), 45);
    EXPECT_EQ(map.at(3, 1), -1);
    EXPECT_EQ(map.at(7, 1), 30);
    EXPECT_EQ(map.at(33, 1), 20);
    EXPECT_EQ(map.at(1, 0), -1);
}

TEST(PlotData, GroundTrackIsCutAtTheAntimeridianAndAtGaps) {
    const std::vector<double> t = {0, 1, 2, 3, 10, 11};
    const std::vector<double> lat = {10, 12, 14, no_value, 20, 21};
    const std::vector<double> lon = {178, 179, -179, 0, 30, 31};
    const auto track = ground_track(t, lat, lon, 1.5, 100);
    ASSERT_EQ(track.size(), 3u);
    // Two samples and the crossing point, which is added to close the piece at 180 and again to
    // open the next at -180.
    ASSERT_EQ(track[0].size(), 3u);
    EXPECT_EQ(track[0][2].lon, 180);
    EXPECT_DOUBLE_EQ(track[0][2].lat, 13);  // half way from 179 to -179
    ASSERT_EQ(track[1].size(), 2u);
    EXPECT_EQ(track[1][0].lon, -180);
    EXPECT_EQ(track[1][1].lon, -179);
    // The sample without a latitude and the 7 s step after it make one cut between them, with no
    // empty piece.
    EXPECT_EQ(track[2].size(), 2u);
    EXPECT_EQ(track[2][0].lat, 20);
}

}  // namespace
