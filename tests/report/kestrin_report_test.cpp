// kestrin_report run as a program: what it writes where, and how it refuses
// what it cannot read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame_encoder.h"
#include "kestrin_version.h"
#include "program_run.h"
#include "run_verdict.h"
#include "sim_capture.h"

namespace {

namespace fs = std::filesystem;
using kestrin_test::records_of;
using kestrin_test::slurp;
using kestrin_test::spill;

class KestrinReport : public kestrin_test::ScratchFolder {
  protected:
    kestrin_test::RunResult report(const std::string& args) const {
        return run(KESTRIN_REPORT_BIN, args);
    }
};

TEST_F(KestrinReport, WritesTheReportBesideTheInput) {
    spill(dir_ / "soak.bin", kestrin_test::simulated_capture(60));
    const auto r = report("soak.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote soak.html: 61 position frames, 9 plots\n");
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
    const auto r = report("soak.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "kestrin_report: soak.csv:2: skipped, has 1 values; a measurement record has 10, 15 "
              "or 77\n");
    const std::string html = slurp(dir_ / "soak.html");
    EXPECT_NE(html.find("measurement log: 32 lines, broken lines skipped: 1"), std::string::npos);
}

TEST_F(KestrinReport, CaptureWithoutPositionFrameGivesAReportSayingSo) {
    const auto settings = kestrin::sim::encode_settings_report({'A', '0', '0', '1'}, 3, 0, 1, 1);
    spill(dir_ / "quiet.bin", std::string(settings.begin(), settings.end()));
    const auto r = report("quiet.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string html = slurp(dir_ / "quiet.html");
    EXPECT_NE(html.find("The input holds no position frame"), std::string::npos);
    EXPECT_NE(html.find("All plots: left out, the input holds no position frame."),
              std::string::npos);
}

TEST_F(KestrinReport, RefusesWhatItCannotUse) {
    struct Case {
        std::string input;  // written to in.bin unless empty-named below
        std::string args;
        int status;
        std::string err;  // part of standard error
    };
    std::string noise(3000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<char>(i * 31 % 0x70);
    }
    const std::string capture = kestrin_test::simulated_capture(5);
    const Case cases[] = {
        {"", "in.bin", 1, "kestrin_report: in.bin: is empty\n"},
        {capture, "missing.bin", 1, "kestrin_report: missing.bin: cannot open"},
        {capture, ".", 1, "kestrin_report: .: is a directory\n"},
        {noise, "in.bin", 1,
         "kestrin_report: in.bin: is neither a capture nor a measurement log: no good frame in "
         "3000 bytes\n"},
        {"a,b,c\n", "in.bin", 1, "is neither a capture nor a measurement log: no line is a record"},
        {capture, "-o in.bin in.bin", 2, "kestrin_report: in.bin: is the input"},
        {capture, "-o ./in.bin in.bin", 2, "is the input"},
        {capture, "--week-era x in.bin", 2, "--week-era takes a whole number"},
        {capture, "--colour in.bin", 2, "unknown option --colour"},
        {capture, "in.bin other.bin", 2, "one input file only"},
        {capture, "", 2, "no input file\nusage: kestrin_report"},
        {capture, "-o", 2, "-o needs a value"},
        {capture, "-o no/such/folder/r.html in.bin", 1,
         "kestrin_report: no/such/folder/r.html: cannot create"},
        {capture, "-o /dev/full in.bin", 1, "kestrin_report: /dev/full: write failed\n"},
    };
    for (const Case& c : cases) {
        spill(dir_ / "in.bin", c.input);
        const auto r = report(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(slurp(dir_ / "in.bin"), c.input) << c.args;
        EXPECT_FALSE(fs::exists(dir_ / "in.html")) << c.args;
    }
}

// The input may itself end in .html: the default output would be the input.
TEST_F(KestrinReport, NeverWritesOntoItsInput) {
    const std::string capture = kestrin_test::simulated_capture(5);
    spill(dir_ / "run.html", capture);
    const auto r = report("run.html");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(slurp(dir_ / "run.html"), capture);
}

TEST_F(KestrinReport, HelpAndVersion) {
    const auto help = report("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: kestrin_report [-o OUT.html] [--week-era N] [--truth FILE] "
                             "[--limit NAME=VALUE]...\n                      [--json FILE|-] "
                             "FILE\n",
                             0),
              0u);
    // Every limit name is explained in the help.
    for (std::size_t i = 0; i < kestrin::report::limit_name_count; ++i) {
        EXPECT_NE(help.out.find(kestrin::report::limit_names[i].name), std::string::npos)
            << kestrin::report::limit_names[i].name;
    }
    const auto version = report("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kestrin_report ") + kestrin::kestrin_version + "\n");
}

TEST_F(KestrinReport, WeekEraOverridesTheFileDate) {
    spill(dir_ / "soak.bin", kestrin_test::simulated_capture(5));
    ASSERT_EQ(report("--week-era 1 soak.bin").status, 0);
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
    const auto r = report("run.bin --truth truth.csv --json -");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "wrote run.html: 601 position frames, 13 plots\n");
    const std::string& json = r.out;
    EXPECT_EQ(json.rfind("{\"input\":\"run.bin\",\"verdict\":\"none\",\"limits\":[],", 0), 0u);
    EXPECT_EQ(json.find('\n'), json.size() - 1) << "one object, one line";
    EXPECT_NE(json.find("\"interpolation\":\"hermite\",\"truth_epochs\":401,\"fixes\":601,"
                        "\"judged\":401,\"before_span\":100,\"after_span\":100,\"in_gap\":0"),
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
                              "cubic Hermite from position and "
                              "velocity"}) {
        EXPECT_NE(html.find(title), std::string::npos) << title;
    }
    EXPECT_EQ(html.find("<h2>Verdict</h2>"), std::string::npos) << "no limits, no verdict";

    // Without velocity in the truth: linear, and no velocity error.
    spill(dir_ / "truth.csv", kestrin_test::simulated_truth_csv(0, 600, 50, 0, false));
    const auto lin = report("run.bin --truth truth.csv --json run.json");
    ASSERT_EQ(lin.status, 0) << lin.err;
    const std::string lj = slurp(dir_ / "run.json");
    EXPECT_NE(lj.find("\"interpolation\":\"linear\""), std::string::npos);
    EXPECT_NE(lj.find("\"judged\":601,"), std::string::npos);
    EXPECT_NE(lj.find("\"vel3d\":{\"count\":0,\"mean\":null"), std::string::npos);
    // A 1 s step of a 7.6 km/s orbit bows about 3 cm from its chord.
    EXPECT_NEAR(json_number(lj.substr(lj.find("\"all\":{")), "\"pos3d\":{\"count\":601,\"mean\":"),
                50, 0.05);
    EXPECT_EQ(lin.out,
              "wrote run.html: 601 position frames, 11 plots, 2 left out; wrote run.json\n");
}

// Limits set the exit status: 0 when all are met, 5 when one is not or
// cannot be measured, 2 for a limit that makes no sense; the page then opens
// with the verdict.
TEST_F(KestrinReport, LimitsPassAndFailThroughTheExitStatus) {
    spill(dir_ / "run.bin", kestrin_test::simulated_capture(120));
    spill(dir_ / "truth.csv", kestrin_test::simulated_truth_csv(0, 120, 10, 0));
    const struct {
        const char* args;
        int status;
        const char* verdict;  // in the page; empty: none
        const char* out;      // part of the result line or standard error
    } cases[] = {
        {"--limit pos95=10.01 --limit pos-max=10.01 --limit vel95=0.01 --limit crc-failures=0 "
         "--limit no-fix-time=0 --limit gaps=0",
         0, "PASSED: every limit met (6).", "; every limit met\n"},
        {"--limit pos95=9.99 --limit gaps=0", 5, "FAILED: 1 of 2 limits not met.",
         "; a limit not met\n"},
        {"--limit ttff-max=90", 5, "FAILED: 1 of 1 limits not met.", "; a limit not met\n"},
        {"--limit pos96=1", 2, "", "unknown name \"pos96\""},
        {"--limit pos95=ten", 2, "", "--limit pos95 takes a number"},
        {"--limit pos95=1 --limit pos95=2", 2, "", "--limit pos95 given twice"},
        {"--limit", 2, "", "--limit needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove(dir_ / "run.html");
        const auto r = report(std::string("run.bin --truth truth.csv ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((r.out + r.err).find(c.out), std::string::npos) << r.out << r.err;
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
    const auto r = report("run.bin --limit pos95=100 --limit crc-failures=0 --json -");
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
        const char* args;
        int status;
        const char* err;
    } cases[] = {
        {"week,tow,x,y\n", "--truth t.csv in.bin", 1,
         "kestrin_report: t.csv: line 1: the header needs the columns x, y and z\n"},
        {"week,tow,x,y,z\n2348,1,2,3,z\n", "--truth t.csv in.bin", 1,
         "kestrin_report: t.csv: line 2: z is not a number: \"z\"\n"},
        {"week,tow,x,y,z\n", "--truth t.csv in.bin", 1,
         "kestrin_report: t.csv: not a truth file: no epoch after the header\n"},
        {"", "--truth missing.csv in.bin", 1, "kestrin_report: missing.csv: cannot open"},
        {"", "--truth t.csv -o t.csv in.bin", 2, "is the truth file"},
        {"", "--json in.bin in.bin", 2, "--json in.bin: is the input, the truth or the report"},
        {"", "--json in.html in.bin", 2, "is the input, the truth or the report"},
        {"", "--truth t.csv --json t.csv in.bin", 2, "is the input, the truth or the report"},
        {"", "--truth", 2, "--truth needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        spill(dir_ / "in.bin", capture);
        spill(dir_ / "t.csv", c.truth);
        const auto r = report(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "in.html"));
        EXPECT_EQ(slurp(dir_ / "t.csv"), c.truth);
        EXPECT_EQ(slurp(dir_ / "in.bin"), capture);
    }
}

}  // namespace
