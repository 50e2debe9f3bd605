// kestrin_report run as a program: what it writes where, and how it refuses
// what it cannot read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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
        // The same option twice: the last one does not quietly win.
        {capture, "-o a.html -o b.html in.bin", 2, "-o given twice"},
        {capture, "--output a.html -o b.html in.bin", 2, "-o given twice"},
        {capture, "--week-era 1 --week-era 2 in.bin", 2, "--week-era given twice"},
        {capture, "--input log --input log in.bin", 2, "--input given twice"},
        {capture, "--input text in.bin", 2, "--input takes capture or log"},
        // Told what it is, the program believes it and says what is missing.
        {capture, "--input log in.bin", 1, "is neither a capture nor a measurement log: no line"},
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
    EXPECT_EQ(
        help.out.rfind(
            "usage: kestrin_report [-o OUT.html] [--week-era N] [--input capture|log] [--from T] "
            "[--to T] FILE\n",
            0),
        0u);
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

// The report goes to standard output with -o -, and no file named "-" is made.
TEST_F(KestrinReport, DashWritesTheReportToStandardOutput) {
    spill(dir_ / "soak.bin", kestrin_test::simulated_capture(30));
    const auto r = report("-o - soak.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(r.out.substr(r.out.size() - 8), "</html>\n");
    EXPECT_EQ(r.err, "wrote standard output: 31 position frames, 9 plots\n");
    EXPECT_FALSE(fs::exists(dir_ / "-"));
    EXPECT_FALSE(fs::exists(dir_ / "soak.html"));
}

// A full disk (a small tmpfs where this test may mount one, and a file size
// limit that works anywhere) while the report is written: the old report is
// left whole, no partial page and no temporary file stay behind. Written
// where there is room, the new report replaces the old one.
TEST_F(KestrinReport, AFailedWriteKeepsTheOldReport) {
    spill(dir_ / "soak.bin", kestrin_test::simulated_capture(3600));
    const std::string old_report = "<html>the report of yesterday</html>\n";
    const std::string bin = KESTRIN_REPORT_BIN;
    struct Case {
        std::string name;
        std::string folder;  // where the report goes
        std::string program, args;
    };
    std::vector<Case> cases;
    fs::create_directories(dir_ / "limited");
    cases.push_back(
        {"file size limit", "limited", "sh",
         "-c \"trap '' XFSZ; ulimit -f 200; exec '" + bin + "' -o limited/soak.html soak.bin\""});
    fs::create_directories(dir_ / "tmpfs");
    const std::string mount = "mount -t tmpfs -o size=256k kestrin_report_test '" +
                              (dir_ / "tmpfs").string() + "' 2>/dev/null";
    const bool mounted = std::system(mount.c_str()) == 0;
    if (mounted) {
        cases.push_back({"full tmpfs", "tmpfs", bin, "-o tmpfs/soak.html soak.bin"});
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
    // With room, the new report replaces the old one and keeps its permissions.
    spill(dir_ / "soak.html", old_report);
    fs::permissions(dir_ / "soak.html", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(report("soak.bin").status, 0);
    const std::string html = slurp(dir_ / "soak.html");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");
    EXPECT_EQ(fs::status(dir_ / "soak.html").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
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
    const auto r = report("llh.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "kestrin_report: llh.csv:7: skipped, does not fit the file's LLH_POS records (its "
              "position can only be ECEF_POS)\n");
    const std::string html = slurp(dir_ / "llh.html");
    EXPECT_NE(html.find("<tr><td>LLH_POS</td><td class=\"num\">30</td></tr>"), std::string::npos);
    EXPECT_NE(html.find("<tr><td>ECEF_POS</td><td class=\"num\">0</td></tr>"), std::string::npos);

    // And the other way round: an ECEF_POS log keeps its kind.
    config.start.message = 2;
    spill(dir_ / "ecef.csv", records_of(kestrin_test::simulated_capture(30, config)));
    ASSERT_EQ(report("ecef.csv").status, 0);
    EXPECT_NE(slurp(dir_ / "ecef.html").find("<tr><td>ECEF_POS</td><td class=\"num\">31</td></tr>"),
              std::string::npos);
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
        std::string name, bytes, args;
        std::string kind;  // the page's Input row begins with it
    };
    const Case cases[] = {
        {"log with BOM", "\xEF\xBB\xBF" + log, "in",
         "measurement log: 61 lines, broken lines skipped: 0"},
        {"log with a NUL", std::string("\0garbage\n", 9) + log, "in",
         "measurement log: 62 lines, broken lines skipped: 1"},
        {"log with a non-ASCII byte", "caf\xC3\xA9\n" + log, "in",
         "measurement log: 62 lines, broken lines skipped: 1"},
        {"capture behind a banner", banner + capture, "in", "raw capture"},
        {"capture told", banner + capture, "--input capture in", "raw capture"},
        {"log told", log, "--input log in", "measurement log: 61 lines"},
    };
    for (const Case& c : cases) {
        spill(dir_ / "in", c.bytes);
        const auto r = report("-o in.html " + c.args);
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
    const auto r = report("bad.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kestrin_report: bad.csv:12: skipped, has 1 values"), std::string::npos);
    EXPECT_NE(r.err.find("kestrin_report: bad.csv: 281 more broken lines skipped (the first 50 are "
                         "listed in the report)\n"),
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
    ASSERT_EQ(report("--week-era 2 run.bin").status, 0);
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
    ASSERT_EQ(report("--week-era 2 -o whole.html run.bin").status, 0);
    const std::string whole = slurp(dir_ / "whole.html");
    EXPECT_NE(whole.find("<th>Duration</th><td>3 h 00 min 00 s</td>"), std::string::npos);
    EXPECT_LE(plot_rows(whole, "plot1"), 2u * 1500);  // 10801 frames thinned

    // TOW 88400 is 2025-01-06 00:33:20 GPS time, 00:33:02 UTC.
    const char* spans[] = {"--from 2348/88400 --to 2348/92000",
                           "--from 2025-01-06T00:33:02 --to '2025-01-06 01:33:02'"};
    std::string pages[2];
    for (int i = 0; i < 2; ++i) {
        const auto r = report(std::string("--week-era 2 -o span.html ") + spans[i] + " run.bin");
        ASSERT_EQ(r.status, 0) << spans[i] << ": " << r.err;
        EXPECT_EQ(r.out, "wrote span.html: 3601 position frames, 9 plots\n") << spans[i];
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
    ASSERT_EQ(report("-o none.html --from 2000/0 --to 2000/10 run.bin").status, 0);
    EXPECT_NE(slurp(dir_ / "none.html").find("No position frame in the span asked for"),
              std::string::npos);
    const char* refused[] = {"--from 2348/90000 --to 2348/80000", "--from 2348/700000",
                             "--from 2025-13-01", "--to yesterday", "--from 2348/1 --from 2348/2"};
    for (const char* args : refused) {
        EXPECT_EQ(report(std::string(args) + " run.bin").status, 2) << args;
    }
}

}  // namespace
