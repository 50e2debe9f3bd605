// kestrin_ttff's command line, its figures and the lines it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tools/kestrin_ttff/ttff_campaign.h"
#include "tools/kestrin_ttff/ttff_options.h"
#include "tools/kestrin_ttff/ttff_report.h"
#include "tools/kestrin_ttff/ttff_stats.h"

namespace {

using kestrin::FixLevel;
using kestrin::StartKind;
using kestrin::TtffOptions;
using Args = std::vector<std::string>;

// A command line that gives each required option once. The tests that build on it change one thing
// at a time, so an error they get comes from what they added and not from a missing option.
const Args needed = {"--nmea", "COM3",   "--binary", "COM4", "--start",
                     "cold",   "--runs", "200",      "-o",   "cold.csv"};

// Appends to a copy of the required options. Since those are already there, passing one of them
// again is how the "given twice" cases are made, and an option put last without its value, such as
// --raw, has nothing after it to take.
Args with(Args extra) {
    Args a = needed;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

TEST(TtffOptions, TheIssuesCommandLineAndEveryOption) {
    const kestrin::TtffParse plain = kestrin::parse_ttff_options(with({"--raw", "cold.bin"}));
    ASSERT_TRUE(plain.options) << plain.error;
    const TtffOptions& o = *plain.options;
    EXPECT_EQ(o.nmea_port, "COM3");
    EXPECT_EQ(o.binary_port, "COM4");
    EXPECT_EQ(o.start, StartKind::cold);
    EXPECT_EQ(o.runs, 200);
    EXPECT_EQ(o.output, "cold.csv");
    EXPECT_EQ(o.raw, "cold.bin");
    // The defaults a test engineer reads in the help.
    EXPECT_EQ(o.fix, FixLevel::gps);
    EXPECT_EQ(o.timeout_s, 300);
    EXPECT_EQ(o.settle_s, 5);
    EXPECT_EQ(o.answer_timeout_s, 5);
    EXPECT_FALSE(o.max_ttff_s);
    EXPECT_FALSE(o.json);

    // The options come in another order, with --output for -o and with values that differ from the
    // defaults. A settle time of 0 is accepted here, while the usage cases below show that a
    // --timeout of 0 is refused.
    const kestrin::TtffParse all = kestrin::parse_ttff_options(
        {"--json",     "--output",  "w.csv",    "--runs",           "1",
         "--settle",   "0",         "--fix",    "verified",         "--start",
         "warm",       "--timeout", "12.5",     "--answer-timeout", "0.5",
         "--max-ttff", "40",        "--binary", "/dev/pts/3",       "--nmea",
         "/dev/pts/4"});
    ASSERT_TRUE(all.options) << all.error;
    EXPECT_EQ(all.options->start, StartKind::warm);
    EXPECT_EQ(all.options->fix, FixLevel::verified);
    EXPECT_EQ(all.options->runs, 1);
    EXPECT_EQ(all.options->settle_s, 0);
    EXPECT_EQ(all.options->timeout_s, 12.5);
    EXPECT_EQ(all.options->answer_timeout_s, 0.5);
    EXPECT_EQ(all.options->max_ttff_s, 40);
    EXPECT_TRUE(all.options->json);
    EXPECT_EQ(all.options->output, "w.csv");

    // Each of these parses on its own, although the required options are missing.
    for (const char* only : {"--help", "-h", "--version"}) {
        EXPECT_TRUE(kestrin::parse_ttff_options({only}).options) << only;
    }
}

struct UsageCase {
    Args args;
    std::string error;
};

TEST(TtffOptions, MistakesAreUsageErrorsThatSayWhy) {
    // The cases that don't start from the required options hold a single bad value, yet they
    // expect the message about that value and not "missing --nmea": values are judged before
    // completeness. A duplicate is named by the spelling used the second time, so --output after
    // -o is reported as --output. A value joined with "=" is shown in the message with a space, as
    // in "--settle 0x1".
    const UsageCase cases[] = {
        {{}, "missing --nmea"},
        {{"--nmea", "A", "--binary", "B", "--start", "cold", "--runs", "2"},
         "missing --output (or -o) FILE"},
        {with({"--runs", "3"}), "--runs given twice"},
        {with({"-o", "other.csv"}), "-o given twice"},
        {with({"--output", "other.csv"}), "--output given twice"},
        {with({"--nmea", "COM5"}), "--nmea given twice"},
        {with({"--json", "--json"}), "--json given twice"},
        {with({"--fast"}), "unknown option --fast"},
        {with({"extra"}), "unexpected argument extra"},
        {with({"--raw"}), "--raw needs FILE"},
        {with({"--json=1"}), "--json takes no value"},
        {with({"--raw="}), "--raw: empty value"},
        {with({"--raw", ""}), "--raw: empty value"},
        {with({"--fix", "3d"}), "--fix: expected gps or verified"},
        {{"--start", "hot"}, "--start: expected cold or warm"},
        {{"--runs", "0"}, "--runs 0: expected a whole number from 1 to 100000"},
        {{"--runs", "100001"}, "--runs 100001: expected a whole number from 1 to 100000"},
        {{"--runs", "+5"}, "--runs +5: expected a whole number from 1 to 100000"},
        {{"--runs", "2.0"}, "--runs 2.0: expected a whole number from 1 to 100000"},
        {{"--timeout", "0"}, "--timeout 0: expected seconds from 0.001 to 86400"},
        {{"--timeout", "1e3"}, "--timeout 1e3: expected seconds from 0.001 to 86400"},
        {{"--timeout", "nan"}, "--timeout nan: expected seconds from 0.001 to 86400"},
        {{"--settle", "-1"}, "--settle -1: expected seconds from 0 to 86400"},
        {{"--max-ttff", "86401"}, "--max-ttff 86401: expected seconds from 0.001 to 86400"},
        {{"--answer-timeout", "x"}, "--answer-timeout x: expected seconds from 0.001 to 86400"},
        {{"--settle", ""}, "--settle: empty value"},
        {{"--settle=0x1"}, "--settle 0x1: expected seconds from 0 to 86400"},
    };
    for (const UsageCase& c : cases) {
        const kestrin::TtffParse p = kestrin::parse_ttff_options(c.args);
        EXPECT_FALSE(p.options) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
}

// One set of options is changed step by step: each change removes the clash just checked, and the
// next one brings in another. The order matters, because a clash left in place could be the one
// reported next.
TEST(TtffOptions, PortsAndOutputsMayNotMeet) {
    TtffOptions o;
    o.nmea_port = "/dev/null";
    o.binary_port = "/dev/null";
    o.output = "a.csv";
    EXPECT_EQ(kestrin::ttff_conflict(o), "/dev/null: named by both --nmea and --binary");
    o.binary_port = "/dev/zero";
    o.output = "/dev/zero";
    EXPECT_EQ(kestrin::ttff_conflict(o), "/dev/zero: is a port; refusing to write onto it");
    o.output = "a.csv";
    o.raw = "a.csv";
    EXPECT_EQ(kestrin::ttff_conflict(o), "a.csv: named by both -o and --raw");
    o.raw = "a.bin";
    // With four different names there is nothing to report, and the result is empty instead of an
    // empty text.
    EXPECT_EQ(kestrin::ttff_conflict(o), std::nullopt);
}

using Set = std::vector<std::optional<double>>;
// Being a nullopt_t, it serves in the tables below both as an element of a set (a run without a
// fix) and as an expected figure that doesn't exist.
constexpr std::nullopt_t failed = std::nullopt;

struct PercentileCase {
    Set set;
    int p;
    std::optional<double> value;
};

// Nearest rank: the value of rank ceil(p/100 * n) in the ascending set.
TEST(TtffStats, NearestRankPercentileOfKnownSets) {
    // Filled from 20 down to 1, so the right answer is found only if the percentile function
    // orders the values itself.
    Set one_to_twenty;
    for (int i = 20; i >= 1; --i) {
        one_to_twenty.push_back(i);
    }
    Set one_to_two_hundred;
    for (int i = 1; i <= 200; ++i) {
        // 37 and 200 have no common factor, so the remainders for i from 1 to 200 are all
        // different and each value comes up exactly once: i = 1 gives 38, i = 200 gives 1.
        one_to_two_hundred.push_back((i * 37) % 200 + 1);  // 1..200, shuffled
    }
    // Worked ranks: p30 of 5 values is 1.5, rounded up to rank 2, the value 20; p40 is exactly
    // rank 2, so 20 again. p25 of 10 values is 2.5, so rank 3, the value 7. With 20 runs p95 is
    // rank 19: one failure sits at rank 20 and leaves the percentile at 19, but a second failure
    // takes rank 19 and there is no percentile.
    const PercentileCase cases[] = {
        // The textbook set: 15 20 35 40 50.
        {{15, 20, 35, 40, 50}, 5, 15},
        {{15, 20, 35, 40, 50}, 30, 20},
        {{50, 40, 35, 20, 15}, 40, 20},
        {{15, 20, 35, 40, 50}, 50, 35},
        {{15, 20, 35, 40, 50}, 95, 50},
        {{15, 20, 35, 40, 50}, 100, 50},
        {{3, 6, 7, 8, 8, 10, 13, 15, 16, 20}, 25, 7},
        {{3, 6, 7, 8, 8, 10, 13, 15, 16, 20}, 50, 8},
        {{3, 6, 7, 8, 8, 10, 13, 15, 16, 20}, 75, 15},
        {{3, 6, 7, 8, 8, 10, 13, 15, 16, 20}, 95, 20},
        {{42.5}, 95, 42.5},
        {one_to_twenty, 95, 19},  // rank 19 of 20
        {one_to_twenty, 94, 19},  // 18.8 rounds up
        {one_to_twenty, 96, 20},
        {one_to_two_hundred, 95, 190},
        // A failure counts as slower than every fix.
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, failed}, 95, 19},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, failed, failed},
         95,
         failed},
        {{failed, 2, 1}, 50, 2},
        {{}, 95, failed},
    };
    for (const PercentileCase& c : cases) {
        EXPECT_EQ(kestrin::nearest_rank_percentile(c.set, c.p), c.value)
            << "p" << c.p << " of " << c.set.size();
    }
    // Ranks count from 1. 95 % of 200 is exactly 190, 1 % of 1 is rounded up to 1, and 50 % of 3
    // is 1.5, rounded up to 2.
    EXPECT_EQ(kestrin::nearest_rank(200, 95), 190u);
    EXPECT_EQ(kestrin::nearest_rank(1, 1), 1u);
    EXPECT_EQ(kestrin::nearest_rank(3, 50), 2u);
}

struct SummaryCase {
    const char* name;
    Set ttffs;
    kestrin::TtffSummary expected;
};

TEST(TtffStats, SummaryOfACampaign) {
    // The mean is taken over the fixed runs only, while the median, the 95th percentile and the
    // maximum rank failures as slowest. So 10, 20 and a failure give a mean of 15 and a median of
    // 20, but 10 and two failures keep the mean of 10 and lose the median, whose rank 2 is a
    // failure. In sets this small the 95th percentile has the last rank (3.8 rounds up to 4 of 4),
    // so it equals the maximum.
    const SummaryCase cases[] = {
        {"odd", {30, 10, 20}, {3, 3, 0, 20.0, 20.0, 30.0, 30.0}},
        {"even: median the lower middle (nearest rank)",
         {40, 10, 20, 30},
         {4, 4, 0, 25.0, 20.0, 40, 40}},
        {"a failure", {10, 20, failed}, {3, 2, 1, 15.0, 20.0, failed, failed}},
        {"the upper middle a failure", {10, failed}, {2, 1, 1, 10.0, 10.0, failed, failed}},
        {"the middle on a failure", {10, failed, failed}, {3, 1, 2, 10.0, failed, failed, failed}},
        {"all failed", {failed, failed}, {2, 0, 2, failed, failed, failed, failed}},
        {"nothing", {}, {0, 0, 0, failed, failed, failed, failed}},
    };
    for (const SummaryCase& c : cases) {
        const kestrin::TtffSummary s = kestrin::summarize(c.ttffs);
        EXPECT_EQ(s.runs, c.expected.runs) << c.name;
        EXPECT_EQ(s.fixed, c.expected.fixed) << c.name;
        EXPECT_EQ(s.failures, c.expected.failures) << c.name;
        EXPECT_EQ(s.mean, c.expected.mean) << c.name;
        EXPECT_EQ(s.median, c.expected.median) << c.name;
        EXPECT_EQ(s.p95, c.expected.p95) << c.name;
        EXPECT_EQ(s.max, c.expected.max) << c.name;
    }
}

// The record the report tests start from. It sets no answer time, no frame counts and no health
// values, so the rows made from it also show how those columns look when nothing is known: empty,
// or 0 for the counts.
kestrin::RunRecord fixed_run() {
    kestrin::RunRecord r;
    r.run = 7;
    r.start = StartKind::cold;
    r.reset_unix_ms = 1797406201123;  // 2026-12-16T07:30:01.123Z
    r.outcome = kestrin::RunOutcome::fixed;
    // One nanosecond below the half millisecond, so the row must say 61.234. Rounding in two
    // steps, first to 61.2345, could tip it over to 61.235.
    r.ttff_ns = 61'234'499'999;
    r.answer = "Factory reset";
    r.settled = true;
    r.sats = 7;
    r.pdop = 1.5;
    r.week = 300;
    r.tow = 345600.25;
    return r;
}

// Keeps the TTFF, satellites, PDOP, week and time of week of the fixed run on purpose of the
// checks below: a row for a failed run has to leave these columns empty because of its outcome,
// even when the record still holds values.
kestrin::RunRecord failed_run(kestrin::RunOutcome outcome, std::string answer) {
    kestrin::RunRecord r = fixed_run();
    r.start = StartKind::warm;
    r.outcome = outcome;
    r.answer = std::move(answer);
    r.settled = false;
    return r;
}

// The time of week as a frame carries it (a count of 2^-26 s) is written in
// the fewest digits that give that count back, not as the double's digits.
TEST(TtffReport, TimeOfWeekInTheFewestDigitsOfItsResolution) {
    kestrin::RunRecord r = fixed_run();
    // 67108864 is 2^26, so this rounds the time to a whole count and scales it back, as a frame
    // would carry it. The result can differ from 307201.704 by up to half a count, about 7.5 ns,
    // which would show as a tail of extra digits if the double were printed in full.
    r.tow = std::ldexp(std::round(307201.704 * 67108864.0), -26);
    const std::string row = kestrin::csv_row(r);
    // The search includes the week and the commas on both sides, so that a longer number starting
    // with the same digits does not match.
    EXPECT_NE(row.find(",300,307201.704,"), std::string::npos) << row;
}

TEST(TtffReport, CsvRowsOfEveryOutcome) {
    // The columns of old first, unchanged; the new ones after them.
    EXPECT_STREQ(kestrin::csv_header,
                 "reset_utc,run,start,ttff_s,outcome,sats,pdop,week,tow_s,settled,receiver_text,"
                 "answer_s,stale_frames,implausible_frames,late_answers,serial,model,"
                 "temperature_c,supply_v,current_ma");
    EXPECT_EQ(kestrin::csv_row(fixed_run()),
              "2026-12-16T07:30:01.123Z,7,cold,61.234,fixed,7,1.5,300,345600.25,1,Factory reset,"
              ",0,0,0,,,,,");
    EXPECT_EQ(kestrin::csv_row(failed_run(kestrin::RunOutcome::no_fix, "Receiver reset")),
              "2026-12-16T07:30:01.123Z,7,warm,,no fix,,,,,0,Receiver reset,,0,0,0,,,,,");
    EXPECT_EQ(kestrin::csv_row(failed_run(kestrin::RunOutcome::no_answer, "")),
              "2026-12-16T07:30:01.123Z,7,warm,,no answer,,,,,0,,,0,0,0,,,,,");
    // The receiver's text cannot break the row or forge another.
    EXPECT_EQ(kestrin::csv_row(failed_run(kestrin::RunOutcome::rejected, "Busy, \"later\"\r\n")),
              "2026-12-16T07:30:01.123Z,7,warm,,rejected,,,,,0,"
              "\"Busy, \"\"later\"\"\\x0D\\x0A\",,0,0,0,,,,,");
    // Everything the row can say about the run and the receiver.
    kestrin::RunRecord full = fixed_run();
    // Answer times are written to the millisecond as well: 2.0004 s becomes 2.000. The three
    // counts below differ from each other, so that two swapped columns would be noticed.
    full.answer_ns = 2'000'400'000;
    full.stale_frames = 1;
    full.implausible_frames = 2;
    full.late_answers = 3;
    // The serial has a comma in it and must come out quoted, while the model, with only a space,
    // stays as it is. Temperature and supply voltage get two decimals: -12.5 is written as -12.50.
    full.health = {"A0,1", "Flight Model", true, -12.5, 5.02, 131};
    EXPECT_EQ(kestrin::csv_row(full),
              "2026-12-16T07:30:01.123Z,7,cold,61.234,fixed,7,1.5,300,345600.25,1,Factory reset,"
              "2.000,1,2,3,\"A0,1\",Flight Model,-12.50,5.02,131");
}

// --append reads back what the program wrote: the last run and every TTFF;
// anything else is refused with its reason.
TEST(TtffReport, EarlierRunsOfACsvToGoOnWith) {
    const std::string header = std::string(kestrin::csv_header) + "\r\n";
    // The time stamp takes 24 characters and its comma one more, so index 25 is the run number;
    // the 7 becomes 1 because the runs of a file have to count up from 1. The first row ends in CR
    // LF, the second in LF with an empty line after it, and both forms must be read.
    const std::string rows =
        header + kestrin::csv_row(fixed_run()).replace(25, 1, "1") + "\r\n" +
        "2026-12-16T07:31:01.123Z,2,warm,,rejected,,,,,0,\"Busy, later\",0.010,0,0,0,,,,,\n\n";
    std::string error;
    const auto earlier = kestrin::earlier_runs(rows, error);
    ASSERT_TRUE(earlier) << error;
    EXPECT_EQ(earlier->last_run, 2);
    // There is one entry for each row, so the rejected run stays in the figures as a failure.
    EXPECT_EQ(earlier->ttffs, (std::vector<std::optional<double>>{61.234, std::nullopt}));
    EXPECT_EQ(kestrin::earlier_runs(header, error)->last_run, 0);  // a header alone: from run 1

    const struct {
        std::string text;
        const char* error;
    } bad[] = {
        {"time,ttff\n1,2\n", "its first line is not this program's CSV header"},
        {header + "2026-12-16T07:30:01.123Z,2,cold,,no fix,,,,,0,\n",
         "line 2: not the run after the one before"},
        {header + "2026-12-16T07:30:01.123Z,1,cold,,fixed,,,,,0,\n", "line 2: no TTFF"},
        {header + "2026-12-16T07:30:01.1", "line 2: not the run after the one before"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(kestrin::earlier_runs(b.text, error)) << b.text;
        EXPECT_EQ(error, b.error) << b.text;
    }
}

TEST(TtffReport, SummaryTextJsonAndVerdict) {
    kestrin::SummaryContext context;
    context.start = StartKind::cold;
    // The mean is 156.7344 / 3 = 52.2448, shown as 52.245. The 95th percentile of three runs is
    // rank 3, the slowest, 61.2344, shown as 61.234.
    const kestrin::TtffSummary good = kestrin::summarize({61.2344, 40.5, 55.0});
    EXPECT_EQ(kestrin::summary_text(good, context),
              "start: cold, fix: gps\n"
              "runs: 3\nfixed: 3\nfailures: 0\n"
              "mean: 52.245 s\nmedian: 55.000 s\n95th percentile: 61.234 s\nmaximum: 61.234 s\n"
              "result: passed\n");
    // The JSON rounds to the same milliseconds but drops trailing zeros, so the median is 55 here
    // and 55.000 in the text.
    EXPECT_EQ(kestrin::summary_json(good, context),
              "{\"start\":\"cold\",\"fix\":\"gps\",\"runs\":3,\"fixed\":3,\"failures\":0,"
              "\"mean_s\":52.245,\"median_s\":55,\"p95_s\":61.234,\"max_s\":61.234,"
              "\"ended_early\":null,\"passed\":true}");
    EXPECT_TRUE(kestrin::campaign_passed(good, context));

    // The unrounded percentile, 61.2344, is above this limit, so the verdict has to compare the
    // rounded figure; otherwise the report would show 61.234 within 61.234 and still fail.
    context.max_ttff_s = 61.234;  // the percentile as shown is within it
    EXPECT_TRUE(kestrin::campaign_passed(good, context));
    context.max_ttff_s = 61.233;
    EXPECT_FALSE(kestrin::campaign_passed(good, context));
    EXPECT_NE(kestrin::summary_text(good, context)
                  .find("criterion: 95th percentile within 61.233 s: missed\nresult: failed\n"),
              std::string::npos);

    kestrin::SummaryContext warm;
    warm.start = StartKind::warm;
    warm.fix = FixLevel::verified;
    warm.ended_early = "stopped by Ctrl-C";
    // Of two runs the median is rank 1, the fix, and the 95th percentile is rank 2, the failure.
    // The text calls that "no fix" and the JSON writes null.
    const kestrin::TtffSummary partial = kestrin::summarize({20.0, std::nullopt});
    EXPECT_EQ(kestrin::summary_text(partial, warm),
              "start: warm, fix: verified, ended early: stopped by Ctrl-C\n"
              "runs: 2\nfixed: 1\nfailures: 1\n"
              "mean: 20.000 s\nmedian: 20.000 s\n95th percentile: no fix\nmaximum: no fix\n"
              "result: failed\n");
    EXPECT_EQ(kestrin::summary_json(partial, warm),
              "{\"start\":\"warm\",\"fix\":\"verified\",\"runs\":2,\"fixed\":1,\"failures\":1,"
              "\"mean_s\":20,\"median_s\":20,\"p95_s\":null,\"max_s\":null,"
              "\"ended_early\":\"stopped by Ctrl-C\",\"passed\":false}");
    // Every run fixed but stopped before the last: not a pass.
    EXPECT_FALSE(kestrin::campaign_passed(good, warm));
    EXPECT_FALSE(kestrin::campaign_passed(kestrin::summarize({}), context));
}

TEST(TtffReport, ProgressLine) {
    // Before any run has ended there is no last result and no mean, and the time left is not shown
    // either.
    EXPECT_EQ(kestrin::progress_line(1, 200, std::nullopt, std::nullopt, 0), "run 1 of 200");
    // The run number comes from the argument, not from the record, which says 7. The time left is
    // 11112.4 s, rounded to 3:05:12.
    EXPECT_EQ(kestrin::progress_line(3, 200, fixed_run(), 58.1, 3 * 3600 + 5 * 60 + 12.4),
              "run 3 of 200, last TTFF 61.234 s, mean 58.100 s, 3:05:12 left");
    // The record still holds a TTFF, but its outcome decides and the line says "no fix". 59.6 s
    // rounds to 60 s, which must carry into the minutes and not appear as 0:00:60.
    EXPECT_EQ(kestrin::progress_line(4, 4, failed_run(kestrin::RunOutcome::no_fix, ""), 2, 59.6),
              "run 4 of 4, last TTFF no fix, mean 2.000 s, 0:01:00 left");
}

}  // namespace
