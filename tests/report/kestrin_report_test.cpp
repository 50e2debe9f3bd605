// kestrin_report run as a program: what it writes where, and how it refuses
// what it cannot read.
#include <gtest/gtest.h>

#include <string>

#include "frame_encoder.h"
#include "kestrin_version.h"
#include "program_run.h"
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
    EXPECT_EQ(help.out.rfind("usage: kestrin_report [-o OUT.html] [--week-era N] FILE\n", 0), 0u);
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

}  // namespace
