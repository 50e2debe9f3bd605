/*
 * Checks the conversion between calendar dates and day numbers counted from 1970-01-01, which is
 * day 0, and the lengths of months. Fixed pairs tie the count to known dates in both directions; a
 * walk over 1.8 million consecutive days then shows that none between them is skipped or doubled.
 * The walk relies on days_in_month to accept a month's end, so the table of month lengths guards
 * the walk's own yardstick.
 */
#include "common/civil_calendar.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Date {
    int year, month, day;
};

Date date_of(std::int64_t days) {
    Date d{};
    kestrin::civil_from_days(days, d.year, d.month, d.day);
    return d;
}

TEST(CivilCalendar, KnownDatesBothWays) {
    // Years run through 0 to -1 without a gap: day -719529 ends year -1, 61 days before 1 March of
    // year 0, which is a leap year.
    const struct {
        Date date;
        std::int64_t days;
    } cases[] = {
        {{1970, 1, 1}, 0},       {{1969, 12, 31}, -1},    {{2000, 2, 29}, 11016},
        {{2000, 3, 1}, 11017},   {{1900, 3, 1}, -25508},  {{1600, 2, 29}, -135081},
        {{2026, 12, 16}, 20803}, {{2100, 3, 1}, 47541},   {{1, 1, 1}, -719162},
        {{0, 3, 1}, -719468},    {{-1, 12, 31}, -719529}, {{1980, 1, 6}, 3657},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrin::days_from_civil(c.date.year, c.date.month, c.date.day), c.days)
            << c.date.year << '-' << c.date.month << '-' << c.date.day;
        const Date back = date_of(c.days);
        EXPECT_EQ(back.year, c.date.year) << c.days;
        EXPECT_EQ(back.month, c.date.month) << c.days;
        EXPECT_EQ(back.day, c.date.day) << c.days;
    }
}

// Day after day across more than two 400-year eras on each side of 1970:
// each day is the one after its predecessor on the calendar, and maps back.
TEST(CivilCalendar, EveryDayFollowsItsPredecessor) {
    Date prev = date_of(-900000);
    for (std::int64_t n = -899999; n <= 900000; ++n) {
        const Date d = date_of(n);
        const bool next_in_month =
            d.year == prev.year && d.month == prev.month && d.day == prev.day + 1;
        // Example: 1900-02-28 may be followed by 1900-03-01 because days_in_month gives 28 there;
        // in 2000 the 29th has to come between.
        const bool next_month = d.day == 1 &&
                                prev.day == kestrin::days_in_month(prev.year, prev.month) &&
                                ((d.year == prev.year && d.month == prev.month + 1) ||
                                 (d.year == prev.year + 1 && d.month == 1 && prev.month == 12));
        ASSERT_TRUE(next_in_month || next_month)
            << n << ": " << d.year << '-' << d.month << '-' << d.day;
        ASSERT_EQ(kestrin::days_from_civil(d.year, d.month, d.day), n);
        prev = d;
    }
}

TEST(CivilCalendar, DaysInMonth) {
    const struct {
        int year, month, days;
    } cases[] = {
        {2026, 1, 31}, {2026, 2, 28}, {2024, 2, 29},  {2000, 2, 29}, {1900, 2, 28},
        {2100, 2, 28}, {2026, 4, 30}, {2026, 12, 31}, {2026, 0, 0},  {2026, 13, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrin::days_in_month(c.year, c.month), c.days) << c.year << '-' << c.month;
    }
}

}  // namespace
