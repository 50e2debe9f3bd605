// kestrin_report run as a program: what it writes where, and how it refuses
// what it cannot read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "configurator/command_set.h"
#include "decoder/record_reader.h"
#include "kestrin_version.h"
#include "tests/common/build_paths.h"
#include "tests/common/program_run.h"
#include "tests/report/sim_capture.h"
#include "tools/kestrin_report/report_options.h"
#include "tools/kestrin_report/run_verdict.h"
#include "tools/kestrin_sim/frame_encoder.h"
#include "tools/kestrin_sim/truth_log.h"

namespace {

namespace fs = std::filesystem;
using kestrin_test::joined;
using kestrin_test::native_lines;
using kestrin_test::records_of;
using kestrin_test::slurp;
using kestrin_test::spill;

class KestrinReport : public kestrin_test::ScratchFolder {
  protected:
    kestrin_test::RunResult report(const std::vector<std::string>& args) const {
        return run(KESTRIN_REPORT_BIN, args);
    }
};

TEST_F(KestrinReport, WritesTheReportBesideTheInput) {
    spill(dir_ / "soak.bin", kestrin_test::simulated_capture(60));
    const auto r = report({"soak.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, native_lines("wrote soak.html: 61 position frames, 9 plots\n"));
    EXPECT_EQ(r.err, "");
    const std::string html = slurp(dir_ / "soak.html");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<td>soak.bin</td>"), std::string::npos);
    EXPECT_NE(html.find("</html>\n"), std::string::npos);
}

TEST_F(KestrinReport, ReadsALogAndReportsItsBrokenLines) {
    const std::string log = records_of(kestrin_test::simulated_capture(30));
    spill(dir_ / "soak.csv",
          log.substr(0, log.find('\n') + 1) + "not a record\n" + log.substr(log.find('\n') + 1));
    const auto r = report({"soak.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, native_lines("kestrin_report: soak.csv:2: skipped, has 1 values; a "
                                  "measurement record has 10, 15 or 77\n"));
    const std::string html = slurp(dir_ / "soak.html");
    EXPECT_NE(html.find("measurement log: 32 lines, broken lines skipped: 1"), std::string::npos);
}

TEST_F(KestrinReport, CaptureWithoutPositionFrameGivesAReportSayingSo) {
    const auto settings = kestrin::sim::encode_settings_report({'A', '0', '0', '1'}, 3, 0, 1, 1);
    spill(dir_ / "quiet.bin", std::string(settings.begin(), settings.end()));
    const auto r = report({"quiet.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string html = slurp(dir_ / "quiet.html");
    EXPECT_NE(html.find("The input holds no position frame"), std::string::npos);
    EXPECT_NE(html.find("All plots: left out, the input holds no position frame."),
              std::string::npos);
}

TEST_F(KestrinReport, RefusesWhatItCannotUse) {
    struct Case {
        std::string input;  // written to in.bin unless empty-named below
        std::vector<std::string> args;
        int status;
        std::string err;  // part of standard error
    };
    std::string noise(3000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<char>(i * 31 % 0x70);
    }
    const std::string capture = kestrin_test::simulated_capture(5);
    const Case cases[] = {
        {"", {"in.bin"}, 1, "kestrin_report: in.bin: is empty\n"},
        {capture, {"missing.bin"}, 1, "kestrin_report: missing.bin: cannot open"},
        {capture, {"."}, 1, "kestrin_report: .: is a directory\n"},
        {noise,
         {"in.bin"},
         1,
         "kestrin_report: in.bin: is neither a capture nor a measurement log: no good frame in "
         "3000 bytes\n"},
        {"a,b,c\n",
         {"in.bin"},
         1,
         "is neither a capture nor a measurement log: no line is a record"},
        {capture, {"-o", "in.bin", "in.bin"}, 2, "kestrin_report: in.bin: is the input"},
        {capture, {"-o", "./in.bin", "in.bin"}, 2, "is the input"},
        {capture,
         {"--week-era", "x", "in.bin"},
         2,
         "kestrin_report: --week-era x: expected a whole number from 0 to 63\n"},
        // Numbers are plain decimals, as every program reads them.
        {capture, {"--week-era", "1e1", "in.bin"}, 2, "--week-era 1e1: expected a whole number"},
        {capture, {"--week-era", "64", "in.bin"}, 2, "--week-era 64: expected a whole number"},
        {capture,
         {"--plateau-band", "1e1", "in.bin"},
         2,
         "kestrin_report: --plateau-band 1e1: expected degrees from 0.5 to 100\n"},
        {capture, {"--plateau-band", "0.4", "in.bin"}, 2, "--plateau-band 0.4: expected degrees"},
        {capture, {"--plateau-band", "", "in.bin"}, 2, "--plateau-band: empty value"},
        {capture,
         {"--plateau-min", "0.5s", "in.bin"},
         2,
         "kestrin_report: --plateau-min 0.5s: expected a duration of at least 1 s (90, 30min, "
         "2h)\n"},
        {capture, {"--plateau-min", "2w", "in.bin"}, 2, "--plateau-min 2w: expected a duration"},
        {capture,
         {"--limit", "judged-min=1e1", "in.bin"},
         2,
         "kestrin_report: --limit judged-min=1e1: expected judged-min=PERCENT, PERCENT from 0 to "
         "100\n"},
        {capture,
         {"--limit", "pos95=1e1", "in.bin"},
         2,
         "kestrin_report: --limit pos95=1e1: expected pos95=VALUE, VALUE a number of at least 0\n"},
        {capture, {"--colour", "in.bin"}, 2, "unknown option --colour"},
        {capture, {"in.bin", "other.bin"}, 2, "several inputs: name the report with -o"},
        {capture, {}, 2, "no input file\nusage: kestrin_report"},
        {capture, {"-o"}, 2, "-o needs FILE"},
        {capture, {"-o", "", "in.bin"}, 2, "--output: empty value"},
        {capture, {"--output=r.html", "-o", "s.html", "in.bin"}, 2, "-o given twice"},
        {capture,
         {"-o", "no/such/folder/r.html", "in.bin"},
         1,
         "kestrin_report: no/such/folder/r.html: cannot create"},
        // The same option twice: the last one does not quietly win.
        {capture, {"-o", "a.html", "-o", "b.html", "in.bin"}, 2, "-o given twice"},
        {capture, {"--output", "a.html", "-o", "b.html", "in.bin"}, 2, "-o given twice"},
        {capture, {"--week-era", "1", "--week-era", "2", "in.bin"}, 2, "--week-era given twice"},
        {capture, {"--input", "log", "--input", "log", "in.bin"}, 2, "--input given twice"},
        {capture, {"--input", "text", "in.bin"}, 2, "--input takes capture or log"},
        // Told what it is, the program believes it and says what is missing.
        {capture,
         {"--input", "log", "in.bin"},
         1,
         "is neither a capture nor a measurement log: no line"},
    };
    for (const Case& c : cases) {
        spill(dir_ / "in.bin", c.input);
        const auto r = report(c.args);
        const std::string args = joined(c.args);
        EXPECT_EQ(r.status, c.status) << args << ": " << r.err;
        EXPECT_NE(r.err.find(native_lines(c.err)), std::string::npos) << args << ": " << r.err;
        EXPECT_EQ(slurp(dir_ / "in.bin"), c.input) << args;
        EXPECT_FALSE(fs::exists(dir_ / "in.html")) << args;
    }
}

// /dev/full fails every write: a disk that is full from the first byte.
TEST_F(KestrinReport, AWriteFailureGivesStatusOne) {
#ifdef _WIN32
    GTEST_SKIP() << "needs /dev/full, a POSIX device that fails every write";
#endif
    spill(dir_ / "in.bin", kestrin_test::simulated_capture(5));
    const auto r = report({"-o", "/dev/full", "in.bin"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "kestrin_report: /dev/full: write failed\n");
    EXPECT_FALSE(fs::exists(dir_ / "in.html"));
}

// The input may itself end in .html: the default output would be the input.
TEST_F(KestrinReport, NeverWritesOntoItsInput) {
    const std::string capture = kestrin_test::simulated_capture(5);
    spill(dir_ / "run.html", capture);
    const auto r = report({"run.html"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(slurp(dir_ / "run.html"), capture);
}

TEST_F(KestrinReport, HelpAndVersion) {
    const auto help = report({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(native_lines("usage: kestrin_report [-o OUT.html] [--week-era N] "
                                          "[--input capture|log] [--from T] [--to T]\n         "
                                          "             [--truth FILE] [--limit NAME=VALUE]... "
                                          "[--json FILE|-] FILE\n"),
                             0),
              0u);
    // Every limit name is explained in the help.
    for (std::size_t i = 0; i < kestrin::report::limit_name_count; ++i) {
        EXPECT_NE(help.out.find(kestrin::report::limit_names[i].name), std::string::npos)
            << kestrin::report::limit_names[i].name;
    }
    const auto version = report({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out,
              native_lines(std::string("kestrin_report ") + kestrin::kestrin_version + "\n"));
}

TEST_F(KestrinReport, WeekEraOverridesTheFileDate) {
    spill(dir_ / "soak.bin", kestrin_test::simulated_capture(5));
    ASSERT_EQ(report({"--week-era", "1", "soak.bin"}).status, 0);
    const std::string html = slurp(dir_ / "soak.html");
    EXPECT_NE(html.find("GPS week 1324, TOW 86400.000 s (2005-05-22 "), std::string::npos);
    EXPECT_NE(html.find("weeks 1024 to 2047 (--week-era)"), std::string::npos);
}

double json_number(const std::string& json, const std::string& path_key) {
    const std::size_t at = json.find(path_key);
    EXPECT_NE(at, std::string::npos) << path_key;
    return at == std::string::npos ? std::nan("") : std::atof(json.c_str() + at + path_key.size());
}

// A simulated capture whose errors are known by construction: every fix 50 m
// above the truth, 0.1 m/s off in velocity. The truth covers 100 s to 500 s
// of the 600 s run, so 200 fixes fall outside it.
TEST_F(KestrinReport, JudgesASimulatedRunAgainstItsTruth) {
    spill(dir_ / "run.bin", kestrin_test::simulated_capture(600));
    spill(dir_ / "truth.csv", kestrin_test::simulated_truth_csv(100, 500, 50, 0.1));
    const auto r = report({"run.bin", "--truth", "truth.csv", "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, native_lines("wrote run.html: 601 position frames, 13 plots\n"));
    const std::string& json = r.out;
    EXPECT_EQ(json.rfind("{\"input\":\"run.bin\",\"verdict\":\"none\",\"limits\":[],", 0), 0u);
    EXPECT_EQ(json.find('\n'), json.size() - 1) << "one object, one line";
    EXPECT_NE(json.find("\"interpolation\":\"hermite\",\"truth_epochs\":401,\"fixes\":601,"
                        "\"judged\":401,\"before_span\":100,\"after_span\":100,\"in_gap\":0,"),
              std::string::npos)
        << json.substr(0, 400);
    const std::string all = json.substr(json.find("\"all\":{"));
    // Frames carry positions to 1/256 m and velocities to 1/512 m/s.
    EXPECT_NEAR(json_number(all, "\"pos3d\":{\"count\":401,\"mean\":"), 50, 0.005);
    EXPECT_NEAR(json_number(all, "\"radial\":{\"count\":401,\"mean\":"), 50, 0.005);
    const std::string along = all.substr(all.find("\"along\":"));
    EXPECT_LT(json_number(along, "\"max\":"), 0.005);
    const std::string cross = all.substr(all.find("\"cross\":"));
    EXPECT_LT(json_number(cross, "\"max\":"), 0.005);
    const std::string vel = all.substr(all.find("\"vel3d\":"));
    EXPECT_NEAR(json_number(vel, "\"p95\":"), 0.1, 0.002);
    const std::string html = slurp(dir_ / "run.html");
    for (const char* title : {"Errors: All fixes", "Position error against the truth",
                              "Velocity error against the truth", "Position error distribution",
                              "Velocity error distribution",
                              "Hermite of degree 7 from position and "
                              "velocity"}) {
        EXPECT_NE(html.find(title), std::string::npos) << title;
    }
    EXPECT_EQ(html.find("<h2>Verdict</h2>"), std::string::npos) << "no limits, no verdict";

    // Without velocity in the truth: Lagrange, and no velocity error.
    spill(dir_ / "truth.csv", kestrin_test::simulated_truth_csv(0, 600, 50, 0, false));
    const auto lin = report({"run.bin", "--truth", "truth.csv", "--json", "run.json"});
    ASSERT_EQ(lin.status, 0) << lin.err;
    const std::string lj = slurp(dir_ / "run.json");
    EXPECT_NE(lj.find("\"interpolation\":\"lagrange\""), std::string::npos);
    EXPECT_NE(lj.find("\"judged\":601,"), std::string::npos);
    EXPECT_NE(lj.find("\"vel3d\":{\"count\":0,\"mean\":null"), std::string::npos);
    // Where a chord bowed 3 cm from a 1 s step of a 7.6 km/s orbit, the
    // polynomial follows the orbit to the frames' own resolution.
    EXPECT_NEAR(json_number(lj.substr(lj.find("\"all\":{")), "\"pos3d\":{\"count\":601,\"mean\":"),
                50, 0.005);
    EXPECT_EQ(lin.out, native_lines("wrote run.html: 601 position frames, 11 plots, 2 left out; "
                                    "wrote run.json\n"));
}

// Limits set the exit status: 0 when all are met, 5 when one is not or
// cannot be measured, 2 for a limit that makes no sense; the page then opens
// with the verdict.
TEST_F(KestrinReport, LimitsPassAndFailThroughTheExitStatus) {
    spill(dir_ / "run.bin", kestrin_test::simulated_capture(120));
    spill(dir_ / "truth.csv", kestrin_test::simulated_truth_csv(0, 120, 10, 0));
    const struct {
        std::vector<std::string> args;
        int status;
        const char* verdict;  // in the page; empty: none
        const char* out;      // part of the result line or standard error
    } cases[] = {
        {{"--limit", "pos95=10.01", "--limit", "pos-max=10.01", "--limit", "vel95=0.01", "--limit",
          "crc-failures=0", "--limit", "no-fix-time=0", "--limit", "gaps=0"},
         0,
         "PASSED: every limit met (6).",
         "; every limit met\n"},
        {{"--limit", "pos95=9.99", "--limit", "gaps=0"},
         5,
         "FAILED: 1 of 2 limits not met.",
         "; a limit not met\n"},
        {{"--limit", "ttff-max=90"}, 5, "FAILED: 1 of 1 limits not met.", "; a limit not met\n"},
        {{"--limit", "pos96=1"}, 2, "", "unknown name \"pos96\""},
        {{"--limit", "pos95=ten"}, 2, "", "--limit pos95=ten: expected pos95=VALUE"},
        {{"--limit", "pos95=1", "--limit", "pos95=2"}, 2, "", "--limit pos95 given twice"},
        {{"--limit"}, 2, "", "--limit needs NAME=VALUE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        fs::remove(dir_ / "run.html");
        std::vector<std::string> args = {"run.bin", "--truth", "truth.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = report(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((r.out + r.err).find(native_lines(c.out)), std::string::npos) << r.out << r.err;
        const std::string html = slurp(dir_ / "run.html");
        if (*c.verdict == 0) {
            EXPECT_FALSE(fs::exists(dir_ / "run.html"));
            continue;
        }
        const std::size_t verdict = html.find("<h2>Verdict</h2>");
        ASSERT_NE(verdict, std::string::npos);
        EXPECT_LT(verdict, html.find("<h2>Summary</h2>")) << "the verdict comes first";
        EXPECT_NE(html.find(c.verdict), std::string::npos);
    }
    // The reason a figure could not be measured is in the verdict.
    const auto r =
        report({"run.bin", "--limit", "pos95=100", "--limit", "crc-failures=0", "--json", "-"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.out.find("\"verdict\":\"fail\""), std::string::npos);
    EXPECT_NE(r.out.find("{\"name\":\"pos95\",\"unit\":\"m\",\"limit\":100,\"measured\":null,"
                         "\"not_measured\":\"no truth given (--truth)\",\"passed\":false}"),
              std::string::npos)
        << r.out.substr(0, 500);
    EXPECT_NE(r.out.find("{\"name\":\"crc-failures\",\"unit\":\"frames\",\"limit\":0,"
                         "\"measured\":0,\"passed\":true}"),
              std::string::npos);
    const std::string html = slurp(dir_ / "run.html");
    EXPECT_NE(html.find("not measured: no truth given (--truth)"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"fail\">&#10008; FAIL</td>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"pass\">&#10004; PASS</td>"), std::string::npos);
}

TEST_F(KestrinReport, RefusesABrokenTruthAndOutputsOntoInputs) {
    const std::string capture = kestrin_test::simulated_capture(5);
    const struct {
        const char* truth;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"week,tow,x,y\n",
         {"--truth", "t.csv", "in.bin"},
         1,
         "kestrin_report: t.csv: line 1: the header needs the columns x, y and z\n"},
        {"week,tow,x,y,z\n2348,1,2,3,z\n",
         {"--truth", "t.csv", "in.bin"},
         1,
         "kestrin_report: t.csv: line 2: z is not a number: \"z\"\n"},
        {"week,tow,x,y,z\n",
         {"--truth", "t.csv", "in.bin"},
         1,
         "kestrin_report: t.csv: not a truth file: no epoch after the header\n"},
        {"", {"--truth", "missing.csv", "in.bin"}, 1, "kestrin_report: missing.csv: cannot open"},
        {"", {"--truth", "t.csv", "-o", "t.csv", "in.bin"}, 2, "is the truth file"},
        {"",
         {"--json", "in.bin", "in.bin"},
         2,
         "--json in.bin: is the input, the truth or the report"},
        {"", {"--json", "in.html", "in.bin"}, 2, "is the input, the truth or the report"},
        {"",
         {"--truth", "t.csv", "--json", "t.csv", "in.bin"},
         2,
         "is the input, the truth or the report"},
        {"", {"--truth"}, 2, "--truth needs FILE"},
        {"", {"--truth", "t.csv", "--truth", "t.csv", "in.bin"}, 2, "--truth given twice"},
        {"", {"-o", "-", "--json", "-", "in.bin"}, 2, "only one of them can go to standard output"},
        {"",
         {"-o", "-", "--junit", "-", "in.bin"},
         2,
         "only one of them can go to standard output"},
        {"",
         {"--json", "-", "--junit", "-", "in.bin"},
         2,
         "only one of them can go to standard output"},
        {"", {"--junit", "in.bin", "in.bin"}, 2, "--junit in.bin: is an input or another output"},
        {"week,tow,x,y,z\n2348,1,2,3,4\n",
         {"--truth", "t.csv", "--json", "no/such/dir/r.json", "in.bin"},
         1,
         "kestrin_report: no/such/dir/r.json: cannot create"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        spill(dir_ / "in.bin", capture);
        spill(dir_ / "t.csv", c.truth);
        const auto r = report(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(native_lines(c.err)), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "in.html"));
        EXPECT_EQ(slurp(dir_ / "t.csv"), c.truth);
        EXPECT_EQ(slurp(dir_ / "in.bin"), capture);
    }
}

// The report goes to standard output with -o -, and no file named "-" is made.
TEST_F(KestrinReport, DashWritesTheReportToStandardOutput) {
    spill(dir_ / "soak.bin", kestrin_test::simulated_capture(30));
    const auto r = report({"-o", "-", "soak.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(r.out.substr(r.out.size() - 8), "</html>\n");
    EXPECT_EQ(r.err, native_lines("wrote standard output: 31 position frames, 9 plots\n"));
    EXPECT_FALSE(fs::exists(dir_ / "-"));
    EXPECT_FALSE(fs::exists(dir_ / "soak.html"));
}

// A full disk (a small tmpfs where this test may mount one, and a file size
// limit that works on any POSIX system) while the report is written: the old
// report is left whole, no partial page and no temporary file stay behind.
TEST_F(KestrinReport, AFailedWriteKeepsTheOldReport) {
#ifdef _WIN32
    GTEST_SKIP() << "fills the disk with POSIX means: a file size limit (ulimit) and a tmpfs";
#endif
    spill(dir_ / "soak.bin", kestrin_test::simulated_capture(3600));
    const std::string old_report = "<html>the report of yesterday</html>\n";
    const std::string bin = KESTRIN_REPORT_BIN;
    struct Case {
        std::string name;
        std::string folder;  // where the report goes
        std::string program;
        std::vector<std::string> args;
    };
    std::vector<Case> cases;
    fs::create_directories(dir_ / "limited");
    cases.push_back(
        {"file size limit",
         "limited",
         "/bin/sh",
         {"-c", "trap '' XFSZ; ulimit -f 200; exec \"$0\" -o limited/soak.html soak.bin", bin}});
    fs::create_directories(dir_ / "tmpfs");
    const std::string mount = "mount -t tmpfs -o size=256k kestrin_report_test '" +
                              (dir_ / "tmpfs").string() + "' 2>/dev/null";
    const bool mounted = std::system(mount.c_str()) == 0;
    if (mounted) {
        cases.push_back({"full tmpfs", "tmpfs", bin, {"-o", "tmpfs/soak.html", "soak.bin"}});
    }
    for (const Case& c : cases) {
        spill(dir_ / c.folder / "soak.html", old_report);
        const auto got = run(c.program, c.args);
        EXPECT_EQ(got.status, 1) << c.name << ": " << got.err;
        EXPECT_EQ(got.err, "kestrin_report: " + c.folder + "/soak.html: write failed\n") << c.name;
        EXPECT_EQ(slurp(dir_ / c.folder / "soak.html"), old_report) << c.name;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir_ / c.folder)) {
            left.push_back(e.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"soak.html"}) << c.name;
    }
    if (mounted) {
        EXPECT_EQ(std::system(("umount '" + (dir_ / "tmpfs").string() + "'").c_str()), 0);
    }
}

// The page and its JSON are one result: when the JSON cannot be written
// (/dev/full: a disk full from its first byte), the new page does not stand
// beside yesterday's JSON either.
TEST_F(KestrinReport, PageAndJsonAreReplacedTogetherOrNotAtAll) {
#ifdef _WIN32
    GTEST_SKIP() << "needs /dev/full, a POSIX device that fails every write";
#endif
    spill(dir_ / "soak.bin", kestrin_test::simulated_capture(60));
    const std::string old_report = "<html>the report of yesterday</html>\n";
    spill(dir_ / "soak.html", old_report);
    const auto r = report({"soak.bin", "--json", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin_report: /dev/full: write failed\n");
    EXPECT_EQ(slurp(dir_ / "soak.html"), old_report);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) {
        left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"soak.bin", "soak.html", "stderr.txt", "stdout.txt"}));
    // With room for both, both are new.
    ASSERT_EQ(report({"soak.bin", "--json", "soak.json"}).status, 0);
    EXPECT_EQ(slurp(dir_ / "soak.html").rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(slurp(dir_ / "soak.json").rfind("{", 0), 0u);
}

// Written where there is room, the new report replaces the old one whole,
// keeps its permissions and leaves no temporary file.
TEST_F(KestrinReport, ANewReportReplacesTheOldOne) {
    spill(dir_ / "soak.bin", kestrin_test::simulated_capture(3600));
    spill(dir_ / "soak.html", "<html>the report of yesterday</html>\n");
    fs::permissions(dir_ / "soak.html", fs::perms::owner_read | fs::perms::owner_write);
    // What the platform made of them (Windows keeps a read-only flag only).
    const fs::perms set = fs::status(dir_ / "soak.html").permissions();
#ifndef _WIN32
    ASSERT_EQ(set, fs::perms::owner_read | fs::perms::owner_write);
#endif
    ASSERT_EQ(report({"soak.bin"}).status, 0);
    const std::string html = slurp(dir_ / "soak.html");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");
    EXPECT_EQ(fs::status(dir_ / "soak.html").permissions(), set);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
        if (e.path().filename().string().find(".tmp") != std::string::npos) {
            ++files;
        }
    }
    EXPECT_EQ(files, 0u);
}

// Value k (0-based) of line n (0-based) of a log replaced by text.
std::string with_value(const std::string& log, std::size_t n, std::size_t k,
                       const std::string& text) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        at = log.find('\n', at) + 1;
    }
    for (std::size_t i = 0; i < k; ++i) {
        at = log.find(',', at) + 1;
    }
    const std::size_t end = log.find(',', at);
    return log.substr(0, at) + text + log.substr(end);
}

// The two 10-value kinds: a line whose decimals were changed (by hand, by a
// spreadsheet) stays what the file's other lines are; one whose position
// cannot be of the file's kind is a broken line, named.
TEST_F(KestrinReport, TenValueLinesTakeTheKindOfTheirFile) {
    kestrin::sim::SimConfig config;
    config.start.message = 1;
    std::string log = records_of(kestrin_test::simulated_capture(30, config));
    log = with_value(log, 3, 2, " 50.5");         // latitude with one decimal
    log = with_value(log, 4, 4, " 400");          // height as a whole number
    log = with_value(log, 6, 2, " 95.00000000");  // no latitude: only ECEF could hold it
    spill(dir_ / "llh.csv", log);
    const auto r = report({"llh.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, native_lines("kestrin_report: llh.csv:7: skipped, does not fit the file's "
                                  "LLH_POS records (its position can only be ECEF_POS)\n"));
    const std::string html = slurp(dir_ / "llh.html");
    EXPECT_NE(html.find("<tr><td>LLH_POS</td><td class=\"num\">30</td></tr>"), std::string::npos);
    EXPECT_NE(html.find("<tr><td>ECEF_POS</td><td class=\"num\">0</td></tr>"), std::string::npos);

    // And the other way round: an ECEF_POS log keeps its kind.
    config.start.message = 2;
    spill(dir_ / "ecef.csv", records_of(kestrin_test::simulated_capture(30, config)));
    ASSERT_EQ(report({"ecef.csv"}).status, 0);
    EXPECT_NE(slurp(dir_ / "ecef.html").find("<tr><td>ECEF_POS</td><td class=\"num\">31</td></tr>"),
              std::string::npos);
}

// An LLH log whose longitudes lie beyond 180 degrees (the frame's field
// spans +-256) is still an LLH log, not ECEF (a height of -5,856 km), and the
// longitudes are shown in -180..180.
TEST_F(KestrinReport, LongitudesBeyond180AreLlhAndShownWithin180) {
    kestrin::sim::SimConfig config;
    config.start.message = 1;
    std::string log = records_of(kestrin_test::simulated_capture(30, config));
    const std::size_t lines = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    for (std::size_t n = 0; n < lines; ++n) {
        log = with_value(log, n, 3, " 200.00000000");
    }
    spill(dir_ / "east.csv", log);
    const auto r = report({"east.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string html = slurp(dir_ / "east.html");
    EXPECT_NE(
        html.find("<tr><td>LLH_POS</td><td class=\"num\">" + std::to_string(lines) + "</td></tr>"),
        std::string::npos);
    EXPECT_NE(html.find("<tr><td>ECEF_POS</td><td class=\"num\">0</td></tr>"), std::string::npos);
    EXPECT_EQ(html.find("200.0000"), std::string::npos);
    EXPECT_NE(html.find("-160"), std::string::npos);
}

// What the input is comes from all of it: a byte-order mark or a NUL early
// in a log, a text banner in front of a capture; or from --input.
TEST_F(KestrinReport, InputKindFromTheWholeInput) {
    const std::string capture = kestrin_test::simulated_capture(60);
    const std::string log = records_of(capture);
    std::string banner;
    while (banner.size() < 8192) {
        banner += "Welcome to the serial terminal. Port /dev/ttyUSB0 opened at 9600 baud.\r\n";
    }
    struct Case {
        std::string name, bytes;
        std::vector<std::string> args;
        std::string kind;  // the page's Input row begins with it
    };
    const Case cases[] = {
        {"log with BOM",
         "\xEF\xBB\xBF" + log,
         {"in"},
         "measurement log: 61 lines, broken lines skipped: 0"},
        {"log with a NUL",
         std::string("\0garbage\n", 9) + log,
         {"in"},
         "measurement log: 62 lines, broken lines skipped: 1"},
        {"log with a non-ASCII byte",
         "caf\xC3\xA9\n" + log,
         {"in"},
         "measurement log: 62 lines, broken lines skipped: 1"},
        {"capture behind a banner", banner + capture, {"in"}, "raw capture"},
        {"capture told", banner + capture, {"--input", "capture", "in"}, "raw capture"},
        {"log told", log, {"--input", "log", "in"}, "measurement log: 61 lines"},
    };
    for (const Case& c : cases) {
        spill(dir_ / "in", c.bytes);
        std::vector<std::string> args = {"-o", "in.html"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = report(args);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_NE(r.out.find(": 61 position frames"), std::string::npos) << c.name << ": " << r.out;
        EXPECT_NE(slurp(dir_ / "in.html").find("<td>" + c.kind), std::string::npos) << c.name;
    }
}

// Broken input costs bounded memory: an endless line is cut (and reported
// as one broken line), and of many broken lines the first 50 are kept and
// the rest counted, which the messages say.
TEST_F(KestrinReport, BrokenInputIsListedInPart) {
    const std::string log = records_of(kestrin_test::simulated_capture(10));
    std::string junk;
    for (int i = 0; i < 300; ++i) {
        junk += "junk line " + std::to_string(i) + "\n";
    }
    spill(dir_ / "bad.csv", log + junk + std::string(std::size_t{3} << 20, '7'));
    const auto r = report({"bad.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kestrin_report: bad.csv:12: skipped, has 1 values"), std::string::npos);
    EXPECT_NE(r.err.find(native_lines("kestrin_report: bad.csv: 281 more broken lines skipped (the "
                                      "first 50 are listed in the report)\n")),
              std::string::npos)
        << r.err;
    const std::string html = slurp(dir_ / "bad.html");
    EXPECT_NE(html.find("Lines that are not records, skipped: 301; the first 50 are listed"),
              std::string::npos);
    EXPECT_NE(html.find("measurement log: 312 lines, broken lines skipped: 301"),
              std::string::npos);
    // 50 rows: line 12 to line 61.
    EXPECT_NE(html.find("<td class=\"num\">61</td>"), std::string::npos);
    EXPECT_EQ(html.find("<td class=\"num\">62</td>"), std::string::npos);
}

// One frame whose week was corrupted (and passed the CRC) in an hour's run:
// listed as an outlier, left out of the span, so the run still lasts an hour.
TEST_F(KestrinReport, AnOutlierTimeIsListedAndLeftOut) {
    std::string capture;
    for (int i = 0; i <= 3600; ++i) {
        kestrin::sim::Fix f = kestrin_test::fix_at(1000 + i);
        f.wn = i == 1800 ? 300 ^ 0x100 : 300;  // a week corrupted in one frame
        const auto frame = kestrin::sim::encode_ecef_pos_velocity_status(f);
        capture.append(frame.begin(), frame.end());
    }
    spill(dir_ / "run.bin", capture);
    ASSERT_EQ(report({"--week-era", "2", "run.bin"}).status, 0);
    const std::string html = slurp(dir_ / "run.html");
    EXPECT_NE(html.find("<th>Duration</th><td>1 h 00 min 00 s</td>"), std::string::npos);
    EXPECT_NE(html.find("<th>End</th><td>GPS week 2348, TOW 4600.000 s"), std::string::npos);
    EXPECT_NE(html.find("and straight back: 1 (left out of the span and the plots)"),
              std::string::npos);
    EXPECT_NE(html.find("<tr><td>outlier</td><td>GPS week 2348, TOW 2799.000 s"),
              std::string::npos);
    EXPECT_NE(html.find("1 position frame with a time that jumped away and straight back"),
              std::string::npos);
    EXPECT_NE(html.find("jumps ahead by more than a day: 0"), std::string::npos);
}

// A corrupted week that passed the CRC is an outlier wherever it is: in the
// first frame, the middle one or the last (which once made a one-hour run
// last 50,400 h).
TEST_F(KestrinReport, AnOutlierTimeIsCaughtFirstInTheMiddleAndLast) {
    struct Case {
        int corrupted;
        const char* duration;
        const char* end;
    };
    const Case cases[] = {
        {0, "59 min 59 s", "GPS week 2348, TOW 4600.000 s"},
        {1800, "1 h 00 min 00 s", "GPS week 2348, TOW 4600.000 s"},
        {3600, "59 min 59 s", "GPS week 2348, TOW 4599.000 s"},
    };
    for (const Case& c : cases) {
        std::string capture;
        for (int i = 0; i <= 3600; ++i) {
            kestrin::sim::Fix f = kestrin_test::fix_at(1000 + i);
            f.wn = i == c.corrupted ? 300 + 300 : 300;  // week +300
            const auto frame = kestrin::sim::encode_ecef_pos_velocity_status(f);
            capture.append(frame.begin(), frame.end());
        }
        spill(dir_ / "run.bin", capture);
        const auto r = report({"--week-era", "2", "run.bin"});
        ASSERT_EQ(r.status, 0) << c.corrupted << ": " << r.err;
        const std::string html = slurp(dir_ / "run.html");
        EXPECT_NE(html.find(std::string("<th>Duration</th><td>") + c.duration + "</td>"),
                  std::string::npos)
            << c.corrupted;
        EXPECT_NE(html.find(std::string("<th>End</th><td>") + c.end), std::string::npos)
            << c.corrupted;
        EXPECT_NE(html.find("and straight back: 1 (left out of the span and the plots)"),
                  std::string::npos)
            << c.corrupted;
    }
}

// The simulator at work: a cold power-up, a receiver reset and a factory
// reset, fixes wandering around the orbit with seeded errors, and the true
// orbit in its own motion log. The report finds the three starts with the
// TTFFs the simulator drew (to the frame period, 1 s), and its statistics
// match those of the fixes against the simulator's own truth, worked out
// here from the decoded frames.
TEST_F(KestrinReport, SimulatedResetsAndErrorsAsTheSimulatorMadeThem) {
    kestrin::sim::SimConfig config;
    config.start_fixed = false;
    config.pos_sigma = 3;
    config.vel_sigma = 0.05;
    config.truth_log = true;
    config.seed = 11;
    kestrin::sim::Simulator sim(config);
    kestrin::sim::SimOutput out;
    const double t0 = kestrin_test::sim_t0;
    sim.start(t0, out);
    for (int s = 1; s <= 1200; ++s) {
        if (s == 400) {
            sim.receive(kestrin::reset_receiver_sentence(), t0 + s - 0.5, out);
        } else if (s == 700) {
            sim.receive(kestrin::factory_reset_sentence(), t0 + s - 0.5, out);
        }
        sim.advance(t0 + s, out);
    }
    ASSERT_EQ(out.starts.size(), 3u);
    spill(dir_ / "run.bin", out.binary);
    spill(dir_ / "truth.csv", kestrin::sim::truth_header() + out.truth);
    const auto r = report(
        {"run.bin", "--truth", "truth.csv", "--json", "run.json", "--limit", "ttff-max=200"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::string json = slurp(dir_ / "run.json");

    // Every start, in order, with its drawn TTFF.
    const std::string ttff = json.substr(json.find("\"ttff\":{"));
    EXPECT_EQ(ttff.rfind("\"ttff\":{\"resets\":3,\"fixed\":3,", 0), 0u) << ttff.substr(0, 300);
    std::size_t at = 0;
    for (const auto& start : out.starts) {
        at = ttff.find("\"ttff\":", ttff.find("\"cause\":", at));
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(std::atof(ttff.c_str() + at + 7), start.ttff, 1.0) << start.at - t0;
    }

    // The fixes against the truth, from the frames as the decoder reads them.
    std::vector<double> pos, vel;
    double sum_sq = 0;
    std::string error;
    const std::string log = kestrin_test::records_of(out.binary);
    for (std::size_t from = 0; from < log.size();) {
        const std::size_t end = log.find('\n', from);
        const auto p = kestrin::read_measurement_record(log.substr(from, end - from), error);
        from = end + 1;
        ASSERT_TRUE(p) << error;
        if (p->pos_stat < 2) {
            continue;
        }
        const auto truth = sim.truth_at(2348 * 604800.0 + p->tow);
        pos.push_back(std::hypot(p->x - truth.x, p->y - truth.y, p->z - truth.z));
        vel.push_back(std::hypot(p->vx - truth.vx, p->vy - truth.vy, p->vz - truth.vz));
        sum_sq += pos.back() * pos.back();
    }
    ASSERT_GT(pos.size(), 900u);
    const auto rank = [](std::vector<double> v, double p) {
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(v.size()))) - 1];
    };
    const std::string all = json.substr(json.find("\"all\":{"));
    const std::string p3 = all.substr(all.find("\"pos3d\":"));
    EXPECT_NE(p3.find("\"count\":" + std::to_string(pos.size()) + ","), std::string::npos);
    // The truth file holds positions to 0.1 mm.
    EXPECT_NEAR(json_number(p3, "\"rms\":"), std::sqrt(sum_sq / static_cast<double>(pos.size())),
                1e-3);
    EXPECT_NEAR(json_number(p3, "\"p50\":"), rank(pos, 50), 1e-3);
    EXPECT_NEAR(json_number(p3, "\"p95\":"), rank(pos, 95), 1e-3);
    EXPECT_NEAR(json_number(p3, "\"max\":"), rank(pos, 100), 1e-3);
    const std::string v3 = all.substr(all.find("\"vel3d\":"));
    EXPECT_NEAR(json_number(v3, "\"p95\":"), rank(vel, 95), 1e-4);
    // Errors of a few metres per axis, as asked of the simulator.
    EXPECT_GT(rank(pos, 50), 1.0);
    EXPECT_LT(rank(pos, 50), 15.0);
}

// The rows of one time plot's data on a page.
std::size_t plot_rows(const std::string& html, const std::string& id) {
    const std::size_t from = html.find("{\"id\":\"" + id + "\"");
    const std::size_t to = html.find("]}", from);
    std::size_t n = 0;
    for (std::size_t at = html.find("\n[", from); at < to; at = html.find("\n[", at + 1)) {
        ++n;
    }
    return from == std::string::npos ? 0 : n + 1;
}

// --from and --to report one span of a longer run: its summary, and its
// plots at full resolution when it is short; GPS week and time of week or
// UTC say the same moment.
TEST_F(KestrinReport, FromAndToReportASpan) {
    spill(dir_ / "run.bin", kestrin_test::simulated_capture(3 * 3600));
    ASSERT_EQ(report({"--week-era", "2", "-o", "whole.html", "run.bin"}).status, 0);
    const std::string whole = slurp(dir_ / "whole.html");
    EXPECT_NE(whole.find("<th>Duration</th><td>3 h 00 min 00 s</td>"), std::string::npos);
    EXPECT_LE(plot_rows(whole, "plot1"), 2u * 1500);  // 10801 frames thinned

    // TOW 88400 is 2025-01-06 00:33:20 GPS time, 00:33:02 UTC.
    const std::vector<std::string> spans[] = {
        {"--from", "2348/88400", "--to", "2348/92000"},
        {"--from", "2025-01-06T00:33:02", "--to", "2025-01-06 01:33:02"}};
    std::string pages[2];
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> args = {"--week-era", "2", "-o", "span.html"};
        args.insert(args.end(), spans[i].begin(), spans[i].end());
        args.push_back("run.bin");
        const auto r = report(args);
        ASSERT_EQ(r.status, 0) << joined(spans[i]) << ": " << r.err;
        EXPECT_EQ(r.out, native_lines("wrote span.html: 3601 position frames, 9 plots\n"))
            << joined(spans[i]);
        pages[i] = slurp(dir_ / "span.html");
    }
    EXPECT_TRUE(pages[0] == pages[1]);
    const std::string& span = pages[0];
    EXPECT_NE(
        span.find("<th>Start</th><td>GPS week 2348, TOW 88400.000 s (2025-01-06 00:33:02 UTC)"),
        std::string::npos);
    EXPECT_NE(span.find("<th>End</th><td>GPS week 2348, TOW 92000.000 s"), std::string::npos);
    EXPECT_NE(span.find("Position frames outside the span asked for, left out: 7200"),
              std::string::npos);
    EXPECT_EQ(plot_rows(span, "plot1"), 3601u);  // every frame of the hour

    // A span without frames gives a report that says so; a span backwards
    // or a moment that is none is refused.
    const auto none = report({"-o", "none.html", "--from", "2000/0", "--to", "2000/10", "run.bin"});
    ASSERT_EQ(none.status, 0);
    EXPECT_NE(slurp(dir_ / "none.html").find("No position frame in the span asked for"),
              std::string::npos);
    EXPECT_EQ(none.err, native_lines("kestrin_report: no position frame in the span of --from "
                                     "and --to\n"));
    const std::vector<std::string> refused[] = {
        // Dates and times that are none: 31 February, signed fields.
        {"--from", "2026-02-31", "run.bin"},
        {"--from", "2025-01-06T-1:30", "run.bin"},
        {"--from", "2025-01-06T13:-5", "run.bin"},
        {"--from", "2025-01-06T13:05:-1", "run.bin"},
        {"--from", "2348/90000", "--to", "2348/80000", "run.bin"},
        {"--from", "2348/700000", "run.bin"},
        {"--from", "2025-13-01", "run.bin"},
        {"--to", "yesterday", "run.bin"},
        {"--from", "2348/1", "--from", "2348/2", "run.bin"}};
    for (const std::vector<std::string>& args : refused) {
        EXPECT_EQ(report(args).status, 2) << joined(args);
    }
}

// A UTC moment just after a leap second is placed after it: GPS - UTC was 18
// s from 2017-01-01T00:00:00, so that moment is GPS week 1930, TOW 18 s, not
// the leap second 23:59:60 (TOW 17 s).
TEST(ReportMoment, AfterALeapSecondIsAfterIt) {
    EXPECT_EQ(kestrin::report::parse_moment("2017-01-01T00:00:00"), 1930 * 604800.0 + 18);
    EXPECT_EQ(kestrin::report::parse_moment("2016-12-31T23:59:59"), 1930 * 604800.0 + 16);
    EXPECT_EQ(kestrin::report::parse_moment("2017-01-01T00:00:01"), 1930 * 604800.0 + 19);
    EXPECT_EQ(kestrin::report::parse_moment("2024-02-29"),
              std::optional<double>(kestrin::report::parse_moment("2024-02-28T00:00:00").value() +
                                    86400));
    EXPECT_FALSE(kestrin::report::parse_moment("2023-02-29"));
}

// -o naming a symbolic link that leads nowhere yet is followed, as opening
// it would be (kestrin_decode's -o): the report is made where it points and
// the link stays a link. A link in a loop is refused.
TEST_F(KestrinReport, ASymbolicLinkAsOutputIsFollowedOrRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
    spill(dir_ / "soak.bin", kestrin_test::simulated_capture(30));
    fs::create_symlink("made.html", dir_ / "dangling.html");
    ASSERT_EQ(report({"soak.bin", "-o", "dangling.html"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "dangling.html")));
    EXPECT_EQ(slurp(dir_ / "made.html").rfind("<!DOCTYPE html>", 0), 0u);
    fs::create_symlink("loop_b.html", dir_ / "loop_a.html");
    fs::create_symlink("loop_a.html", dir_ / "loop_b.html");
    const auto r = report({"soak.bin", "-o", "loop_a.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("loop_a.html: cannot create: "), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "loop_a.html")));
}

// A report beside a device or a pipe (/dev/stdin.html) is refused: the
// report is named with -o.
TEST_F(KestrinReport, NoDefaultOutputBesideADevice) {
#ifdef _WIN32
    GTEST_SKIP() << "names POSIX devices";
#endif
    const auto r = report({"/dev/null"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kestrin_report: /dev/null: is not a file; name the report with -o\n");
    EXPECT_FALSE(fs::exists("/dev/null.html"));
}

}  // namespace
