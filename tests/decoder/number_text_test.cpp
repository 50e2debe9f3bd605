#include "decoder/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using kestrin::fixed;
using kestrin::shortest;
using kestrin::whole;

struct FixedCase {
    double value;
    int width, decimals;
    const char* text;
};

TEST(NumberText, FixedLikePrintf) {
    const FixedCase cases[] = {
        {345600.0, 17, 9, " 345600.000000000"},
        {-14.5, 12, 8, "-14.50000000"},
        {-8388608.0, 8, 3, "-8388608.000"},  // width is a minimum, nothing is cut
        {-1.0 / 512, 8, 3, "  -0.002"},
        {0.125, 0, 2, "0.12"},  // exact tie: to even, as printf does
        {0.375, 0, 2, "0.38"},
        {2.5, 0, 0, "2"},
        {-0.0, 6, 3, "-0.000"},
        {1e20, 0, 1, "100000000000000000000.0"},
    };
    for (const FixedCase& c : cases) {
        EXPECT_EQ(fixed(c.value, c.width, c.decimals), c.text) << c.value;
    }
}

// The formats are defined as printf's; compare with printf itself (this test
// process runs in the "C" locale) over values of every size the fields take.
TEST(NumberText, FixedAgreesWithPrintfOverManyValues) {
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<std::int64_t> raw(-(std::int64_t{1} << 46),
                                                    std::int64_t{1} << 46);
    std::uniform_int_distribution<int> scale(-30, 10);
    std::uniform_int_distribution<int> width(0, 18);
    std::uniform_int_distribution<int> decimals(0, 10);
    for (int i = 0; i < 20000; ++i) {
        const double v = std::ldexp(static_cast<double>(raw(rng)), scale(rng) - 16);
        const int w = width(rng);
        const int d = decimals(rng);
        char expected[512];
        std::snprintf(expected, sizeof expected, "%*.*f", w, d, v);
        ASSERT_EQ(fixed(v, w, d), expected) << "value " << v << " width " << w << " dec " << d;
    }
}

// The exact binary-fraction path of put_fixed against printf: every
// fraction of up to three bits more than the decimals hold, which brings
// every kind of tie (0.125 to two decimals), and the values at the edges of
// that path (2^63, 64 fraction bits, subnormals), where the general
// conversion takes over.
TEST(NumberText, FixedAgreesWithPrintfOnTiesAndAtTheEdges) {
    std::vector<double> values;
    for (int k = 1; k <= 12; ++k) {
        for (int n = 0; n < 3000; ++n) {
            values.push_back(std::ldexp(n, -k));
            values.push_back(-std::ldexp(n * 7919 + 1, -k));
        }
    }
    for (const double v : {0.0,
                           -0.0,
                           0x1p63,
                           0x1p63 - 1024,
                           0x1p64,
                           0x1p-63,
                           0x1p-64,
                           0x1p-70,
                           0x1.fffffffffffffp-12,
                           0x1.fffffffffffffp+52,
                           0x1.fffffffffffffp+62,
                           4.9406564584124654e-324,
                           2.2250738585072014e-308,
                           1.7976931348623157e308,
                           -1.7976931348623157e308,
                           0.1,
                           3.3,
                           1048575.999999985098838806,
                           999999999.9999999,
                           9.9999999995,
                           0.0000000005,
                           0.0000000015}) {
        values.push_back(v);
    }
    char expected[512];
    char got[kestrin::fixed_text_max];
    for (int d = 1; d <= 9; ++d) {
        for (const double v : values) {
            std::snprintf(expected, sizeof expected, "%12.*f", d, v);
            char* end = kestrin::put_fixed(got, v, 12, d);
            ASSERT_EQ(std::string(got, end), expected) << "value " << v << " decimals " << d;
        }
    }
}

TEST(NumberText, Whole) {
    const std::tuple<long long, int, const char*> cases[] = {
        {0, 0, "0"},         {300, 3, "300"},   {7, 3, "  7"},
        {1023, 3, "1023"},   {-3, 3, " -3"},    {-64, 3, "-64"},
        {65535, 0, "65535"}, {-128, 0, "-128"}, {LLONG_MIN, 0, "-9223372036854775808"},
    };
    for (const auto& [value, width, text] : cases) {
        EXPECT_EQ(whole(value, width), text);
        char buf[kestrin::whole_text_max];
        EXPECT_EQ(std::string(buf, kestrin::put_whole(buf, value, width)), text);
    }
}

TEST(NumberText, ShortestDecimal) {
    const std::pair<double, const char*> cases[] = {
        {2.0, "2.0"},
        {2.25, "2.25"},
        {2.5, "2.5"},
        {63.75, "63.75"},
        {165 / 50.0, "3.3"},
        {166 / 50.0, "3.32"},
        {5.1, "5.1"},
        {0.0, "0.0"},
        {-3.5, "-3.5"},
        {-64.0, "-64.0"},
        {-0.5, "-0.5"},
        {0.02, "0.02"},
        {1048575.999999985098838806, "1048575.9999999851"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortest(value), text);
    }
}

}  // namespace

// Times to the millisecond: halves go away from zero (62.5 ms is 63, not the
// even 62), and what is already whole milliseconds stays the same double,
// however often it is rounded.
TEST(NumberText, RoundToMs) {
    const std::pair<double, double> cases[] = {
        {0.0625, 0.063},   {-0.0625, -0.063}, {0.3125, 0.313},  {2.0004, 2.0}, {2.0006, 2.001},
        {-2.0006, -2.001}, {3.697, 3.697},    {61.874, 61.874}, {0.0, 0.0},
    };
    for (const auto& [seconds, ms] : cases) {
        EXPECT_EQ(kestrin::round_to_ms(seconds), ms) << seconds;
        EXPECT_EQ(kestrin::round_to_ms(kestrin::round_to_ms(seconds)), ms) << seconds;
    }
}
