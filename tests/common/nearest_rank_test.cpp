// The one nearest-rank rule: ranks worked out in integers, the median on the
// same rank as the 50th percentile, failures after every value.
#include "common/nearest_rank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using kestrin::nearest_rank;

TEST(NearestRank, RankIsCeilOfPTimesNOverAHundredInIntegers) {
    const struct {
        std::uint64_t n;
        double p;
        std::uint64_t rank;
    } cases[] = {
        {75, 68, 51},  // 0.68 * 75 is 51.000000000000007 in doubles: a floating ceil says 52
        {100, 7, 7},   // 0.07 * 100 is 7.000000000000001
        {25, 28, 7},   // 0.28 * 25 is 7.000000000000001
        {50, 14, 7},   // 0.14 * 50 is 7.000000000000001
        {20, 95, 19},
        {20, 94, 19},  // 18.8 up
        {20, 96, 20},
        {200, 95, 190},
        {1, 1, 1},
        {1, 100, 1},
        {3, 50, 2},
        {4, 50, 2},  // even count: the lower middle
        {10, 50, 5},
        {1000, 99.9, 999},
        {1000, 0.1, 1},
        {7, 0.001, 1},  // never below the first
        {0, 50, 0},
        {4'000'000'000'000ULL, 95, 3'800'000'000'000ULL},
        {4'000'000'000'001ULL, 95, 3'800'000'000'001ULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_rank(c.n, c.p), c.rank) << "n " << c.n << ", p " << c.p;
    }
    // The floating form the tools used before gets some of them wrong.
    EXPECT_EQ(static_cast<std::uint64_t>(std::ceil(68 / 100.0 * 75)), 52u);
}

TEST(NearestRank, EveryIntegerPercentileOfSmallSetsIsTheSmallestRankCoveringP) {
    // The definition itself: the smallest k with 100 k >= p n.
    for (std::uint64_t n = 1; n <= 300; ++n) {
        for (int p = 1; p <= 100; ++p) {
            std::uint64_t k = 1;
            while (100 * k < static_cast<std::uint64_t>(p) * n) {
                ++k;
            }
            ASSERT_EQ(nearest_rank(n, p), k) << "n " << n << ", p " << p;
        }
    }
}

using Set = std::vector<std::optional<double>>;
const std::optional<double> failed;

TEST(NearestRank, FiguresWithFailuresRankedAfterEveryValue) {
    const struct {
        const char* name;
        Set set;
        kestrin::RankedFigures expected;
    } cases[] = {
        {"odd", {30, 10, 20}, {3, 3, 0, 20.0, 20.0, 30.0, 30.0}},
        {"even: the lower middle", {40, 10, 20, 30}, {4, 4, 0, 25.0, 20.0, 40.0, 40.0}},
        {"a failure above every value", {10, failed, 20}, {3, 2, 1, 15.0, 20.0, failed, failed}},
        {"even, the upper middle failed", {10, failed}, {2, 1, 1, 10.0, 10.0, failed, failed}},
        {"the median on a failure", {10, failed, failed}, {3, 1, 2, 10.0, failed, failed, failed}},
        {"all failed", {failed, failed}, {2, 0, 2, failed, failed, failed, failed}},
        {"nothing", {}, {0, 0, 0, failed, failed, failed, failed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kestrin::RankedFigures f = kestrin::ranked_figures(c.set);
        EXPECT_EQ(f.count, c.expected.count);
        EXPECT_EQ(f.values, c.expected.values);
        EXPECT_EQ(f.failures, c.expected.failures);
        EXPECT_EQ(f.mean, c.expected.mean);
        EXPECT_EQ(f.median, c.expected.median);
        EXPECT_EQ(f.p95, c.expected.p95);
        EXPECT_EQ(f.max, c.expected.max);
        // The median is the 50th percentile, rank for rank.
        EXPECT_EQ(f.median, kestrin::nearest_rank_percentile(c.set, 50));
    }
    // 20 starts, one failed: the 95th percentile (rank 19) is still a fix;
    // two failed: it falls on a failure.
    Set twenty;
    for (int i = 1; i <= 19; ++i) {
        twenty.push_back(i);
    }
    twenty.push_back(failed);
    EXPECT_EQ(kestrin::ranked_figures(twenty).p95, 19.0);
    twenty[0] = failed;
    EXPECT_EQ(kestrin::ranked_figures(twenty).p95, failed);
    // p = 68 of 75 values 1..75 is the 51st.
    std::vector<double> seventy_five;
    for (int i = 75; i >= 1; --i) {
        seventy_five.push_back(i);
    }
    EXPECT_EQ(kestrin::nearest_rank_percentile(seventy_five, 68), 51.0);
    std::vector<double> none;
    EXPECT_EQ(kestrin::nearest_rank_percentile(none, 50), failed);
}

}  // namespace
