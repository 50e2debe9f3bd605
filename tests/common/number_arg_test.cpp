/*
 * Pins which texts the number readers take and which they refuse, for decimals, whole numbers,
 * hexadecimal numbers and durations. The tables pair a text with its value, or with an empty
 * optional where it must be refused, so that a refusal cannot be mistaken for a 0. A text has to
 * fit as a whole: a number with something left over is refused, not cut short. The last test
 * changes the locale of the whole process and has to put it back.
 */
#include "common/number_arg.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

TEST(NumberArg, DecimalsAsWrittenAndNothingElse) {
    // Digits may be missing on one side of the point but not on both: "1." is 1 and ".5" is 0.5,
    // while "." is refused.
    const struct {
        std::string_view text;
        std::optional<double> want;
    } cases[] = {
        {"0.25", 0.25}, {"86400", 86400.0}, {"-3", -3.0}, {"1.", 1.0},  {".5", 0.5},
        {"007", 7.0},   {"1e3", {}},        {"1E3", {}},  {"+1", {}},   {" 1", {}},
        {"1 ", {}},     {"", {}},           {"-", {}},    {".", {}},    {"inf", {}},
        {"nan", {}},    {"0x10", {}},       {"1,5", {}},  {"1.5s", {}}, {"1e400", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrin::decimal_arg(c.text), c.want) << '"' << c.text << '"';
    }
}

TEST(NumberArg, WholeNumbersAsWrittenAndNothingElse) {
    // The largest 64-bit value is taken and the next one up refused, so an overflow neither wraps
    // nor sticks at the limit.
    const struct {
        std::string_view text;
        std::optional<std::int64_t> want;
    } cases[] = {
        {"0", 0},
        {"600", 600},
        {"-18", -18},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", {}},
        {"1.0", {}},
        {"1e3", {}},
        {"+1", {}},
        {"", {}},
        {"0x10", {}},
        {"12a", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrin::whole_arg(c.text), c.want) << '"' << c.text << '"';
    }
}

TEST(NumberArg, HexadecimalDigitsAloneAndNothingElse) {
    // Here 8000000000000000 is 2^63, one above the largest signed value: it must be refused, not
    // come out negative.
    const struct {
        std::string_view text;
        std::optional<std::int64_t> want;
    } cases[] = {
        {"3F", 0x3F},
        {"3f", 0x3F},
        {"00", 0},
        {"7fffffffffffffff", std::numeric_limits<std::int64_t>::max()},
        {"8000000000000000", {}},
        {"0x10", {}},
        {"-1", {}},
        {"+1", {}},
        {"", {}},
        {" 1", {}},
        {"1g", {}},
        {"1.0", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrin::hex_arg(c.text), c.want) << '"' << c.text << '"';
    }
}

// Durations: the number as every option writes one, then a unit. Minutes
// are taken as "m" and "min" alike (kestrin_sim's --span 90m, kestrin_report's
// --plateau-min 30min).
TEST(NumberArg, DurationsANumberThenItsUnit) {
    // Close to the largest double, about 1.8e308: taken as days it would be 1e305 * 86400 =
    // 8.64e309 and as hours 3.6e308, both too large, while as seconds it still fits.
    const std::string big = "1" + std::string(305, '0');  // 1e305
    const struct {
        std::string text;
        std::optional<double> seconds;
    } cases[] = {
        // units
        {"3600", 3600.0},
        {"90", 90.0},
        {"0", 0.0},
        {"30s", 30.0},
        {"90s", 90.0},
        {"90m", 5400.0},
        {"30min", 1800.0},
        {"2h", 7200.0},
        {"1.5h", 5400.0},
        {".5h", 1800.0},
        {"14d", 14 * 86400.0},
        {"1.5d", 129600.0},
        // bad forms: no unit of these, a sign, an exponent, blanks, no number
        {"2w", {}},
        {"5x", {}},
        {"2H", {}},
        {"2mn", {}},
        {"2hh", {}},
        {"2h30m", {}},
        {"-1", {}},
        {"-1h", {}},
        {"--1", {}},
        {"+5", {}},
        {"+2h", {}},
        {"1e2", {}},
        {"1e3", {}},
        {"1e2s", {}},
        {"1e1h", {}},
        {"inf", {}},
        {"infs", {}},
        {"nan", {}},
        {"h", {}},
        {"", {}},
        {"5 s", {}},
        {" 5s", {}},
        {"1.2.3", {}},
        {"0x10s", {}},
        // overflow: digits a double takes, times a unit it cannot hold
        {big + "d", {}},
        {big + "h", {}},
        {"1" + std::string(400, '0'), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrin::parse_duration(c.text), c.seconds) << '"' << c.text << '"';
    }
    // As many seconds as a double holds are taken in seconds.
    EXPECT_EQ(kestrin::parse_duration(big + "s"), 1e305);
}

// A locale whose decimal mark is a comma changes nothing.
TEST(NumberArg, SameInAnyLocale) {
    const char* const before = std::setlocale(LC_ALL, nullptr);
    // Copied, since a later setlocale call may overwrite the string behind the pointer.
    const std::string saved = before ? before : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    }
    const auto v = kestrin::decimal_arg("0.25");
    const auto comma = kestrin::decimal_arg("0,25");
    // Restored before the checks, so that later tests run in the old locale whatever these two
    // find.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(v, 0.25);
    EXPECT_EQ(comma, std::nullopt);
}

}  // namespace
