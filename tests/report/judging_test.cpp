// kestrin_report as a lab uses it to sign a run off: no verdict on missing
// or rounded-down data, TTFFs timed from the campaign's own resets, truths
// that are refused plainly, and the record that goes with the page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "tests/common/build_paths.h"
#include "tests/common/program_run.h"
#include "tests/report/sim_capture.h"
#include "tools/kestrin_report/report_record.h"
#include "tools/kestrin_sim/frame_encoder.h"

namespace {

namespace fs = std::filesystem;
using kestrin_test::native_lines;
using kestrin_test::slurp;
using kestrin_test::spill;

class Judging : public kestrin_test::ScratchFolder {
  protected:
    kestrin_test::RunResult report(const std::vector<std::string>& args) const {
        return run(KESTRIN_REPORT_BIN, args);
    }
};

double json_number(const std::string& json, const std::string& key, std::size_t from = 0) {
    const std::size_t at = json.find(key, from);
    EXPECT_NE(at, std::string::npos) << key;
    return at == std::string::npos ? std::nan("") : std::atof(json.c_str() + at + key.size());
}

// A capture of week 300 (2348 in era 2), one frame a second from TOW 1000:
// '2' a fix, '0' No pos, 'S' a settings report before the next frame.
std::string capture_of(const std::string& states) {
    std::string out;
    double tow = 1000;
    for (const char c : states) {
        if (c == 'S') {
            const auto f = kestrin::sim::encode_settings_report({'K', '0', '4', '2'}, 3, 0, 1, 1);
            out.append(f.begin(), f.end());
            continue;
        }
        kestrin::sim::Fix fix = kestrin_test::fix_at(tow);
        if (c == '0') {  // No pos: an all-zero position and no PDOP
            fix.position_known = false;
            fix.x = fix.y = fix.z = 0;
            fix.pdop = 0;
        }
        fix.rx_temp = 20 + std::floor((tow - 1000) / 4);
        const auto f = kestrin::sim::encode_ecef_pos_velocity_status(fix);
        out.append(f.begin(), f.end());
        tow += 1;
    }
    return out;
}

// "2026-...Z" with milliseconds: UTC of a moment in week 2348 (GPS - 18 s).
std::string utc_of_tow(double tow) {
    const double unix_s = 2348 * 604800.0 + tow + 315964800 - 18;
    const auto whole_s = static_cast<long long>(std::floor(unix_s));
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d",
                  static_cast<int>(std::lround((unix_s - static_cast<double>(whole_s)) * 1000)));
    const std::string t = kestrin::report::utc_text(whole_s);
    return t.substr(0, t.size() - 1) + ms + "Z";
}

// A truth covering only the start of the run judges a sixth of the fixes:
// the position limits cannot be measured and fail, saying how much was
// judged; judged-min sets the share asked for.
TEST_F(Judging, APartialTruthCannotPassALimit) {
    spill(dir_ / "run.bin", kestrin_test::simulated_capture(600));
    spill(dir_ / "truth.csv", kestrin_test::simulated_truth_csv(0, 100, 5, 0));
    const auto r =
        report({"run.bin", "--truth", "truth.csv", "--limit", "pos95=15", "--json", "-"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("truth.csv: the truth judged 101 of 601 fixes (16.8 %)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("\"measured\":null,\"not_measured\":\"cannot be measured: 101 of 601 "
                         "fixes judged (16.8 %), under the 99 % asked (--limit judged-min)\""),
              std::string::npos)
        << r.out.substr(0, 600);
    EXPECT_NE(slurp(dir_ / "run.html").find("not measured: cannot be measured: 101 of 601"),
              std::string::npos);
    const auto low = report(
        {"run.bin", "--truth", "truth.csv", "--limit", "pos95=15", "--limit", "judged-min=16.5"});
    EXPECT_EQ(low.status, 0) << low.err;
    EXPECT_EQ(report({"run.bin", "--limit", "judged-min=101"}).status, 2);
}

// One reset, the frames falling to No pos after TOW 1000 and fixing again
// at 1090; the campaign sent it at 1000.100 (host time) and received the fix
// frame at 1090.030: a true TTFF of 89.93 s. From the frames alone the
// report reads 89 s (first No pos frame) to 90 s (the last fix before);
// the verdict takes 90. With the campaign's CSV it takes 89.93, its kind
// "cold" and the run number.
TEST_F(Judging, TtffBoundsAndTheCampaignsExactResets) {
    std::string states(1, '2');
    states += 'S' + std::string(89, '0') + std::string(20, '2');
    // A second, warm reset, 20 s after the first fix: fixes 5 s later.
    states += 'S' + std::string(5, '0') + std::string(10, '2');
    spill(dir_ / "run.bin", capture_of(states));
    const std::vector<std::string> base = {"--week-era", "2", "run.bin", "--json", "-"};
    auto args = base;
    args.insert(args.end(), {"--limit", "ttff-max=89.95"});
    const auto bounds = report(args);
    EXPECT_EQ(bounds.status, 5) << bounds.err;
    EXPECT_NE(
        bounds.out.find("\"name\":\"ttff-max\",\"unit\":\"s\",\"limit\":89.95,\"measured\":90,"),
        std::string::npos)
        << bounds.out.substr(0, 400);
    EXPECT_NE(bounds.out.find("\"ttff\":89,\"ttff_upper\":90,"), std::string::npos);
    EXPECT_NE(bounds.out.find("\"by_kind\":[{\"kind\":\"unknown\",\"resets\":2,"),
              std::string::npos);

    // The campaign as kestrin_ttff writes it (columns found by name).
    const std::string csv =
        "reset_utc,run,start,ttff_s,outcome,sats,pdop,week,tow_s,settled,receiver_text\n" +
        utc_of_tow(1000.100) + ",1,cold,89.930,fixed,7,1.5,300,1090.0,1,Factory reset\n" +
        utc_of_tow(1109.100) + ",2,warm,5.930,fixed,7,1.5,300,1115.0,1,\"Reset, warm\"\n";
    spill(dir_ / "runs.csv", csv);
    args = base;
    args.insert(args.end(), {"--campaign", "runs.csv", "--limit", "ttff-max=89.95", "--limit",
                             "ttff-max-warm=6", "--limit", "ttff95-cold=89.9"});
    const auto exact = report(args);
    EXPECT_EQ(exact.status, 5) << exact.err;
    const std::string& j = exact.out;
    EXPECT_NE(j.find("\"timing\":\"campaign\""), std::string::npos);
    // Each run's TTFF as the campaign measured it (to the frames' 2^-26 s).
    const std::size_t events = j.find("\"events\":[");
    EXPECT_NEAR(json_number(j, "\"ttff\":", events), 89.930, 1e-6);
    EXPECT_NEAR(json_number(j, "\"ttff\":", j.find("\"run\":1", events)), 5.930, 1e-6);
    EXPECT_NE(j.find("{\"name\":\"ttff-max\",\"unit\":\"s\",\"limit\":89.95,\"measured\":89.93"),
              std::string::npos)
        << j.substr(0, 900);
    EXPECT_NE(j.find("\"name\":\"ttff-max-warm\",\"unit\":\"s\",\"limit\":6,\"measured\":5.93"),
              std::string::npos);
    EXPECT_NE(j.find("\"name\":\"ttff95-cold\",\"unit\":\"s\",\"limit\":89.9,\"measured\":89.93"),
              std::string::npos);
    EXPECT_NE(j.find("\"by_kind\":[{\"kind\":\"cold\",\"resets\":1,\"fixed\":1,"),
              std::string::npos);
    EXPECT_NE(j.find("{\"kind\":\"warm\",\"resets\":1,\"fixed\":1,"), std::string::npos);
    const std::string html = slurp(dir_ / "run.html");
    EXPECT_NE(html.find("sent by the campaign (run 1, fixed)"), std::string::npos);
    EXPECT_NE(html.find("<h3>TTFF distribution</h3>"), std::string::npos);
    EXPECT_NE(html.find("cold (1 of 1 fixed)"), std::string::npos);

    // A campaign whose clock runs ten times the receiver's is refused.
    spill(dir_ / "fast.csv", "reset_utc,run,start,ttff_s,outcome,week,tow_s\n" + utc_of_tow(1000) +
                                 ",1,cold,9,fixed,300,1090\n" + utc_of_tow(1011) +
                                 ",2,warm,0.5,fixed,300,1116\n");
    const auto fast = report({"--week-era", "2", "run.bin", "--campaign", "fast.csv"});
    EXPECT_EQ(fast.status, 1);
    EXPECT_NE(fast.err.find("fast.csv: the campaign's clock and the receiver's GPS time do not "
                            "keep in step"),
              std::string::npos)
        << fast.err;
}

// A reset interrupted by a second before any fix is counted as interrupted
// and left out: the limits still measure the others.
TEST_F(Judging, AnInterruptedResetIsLeftOut) {
    spill(dir_ / "run.bin", capture_of("22S000S00002222S00022"));
    const auto r =
        report({"--week-era", "2", "run.bin", "--limit", "ttff-max=1000", "--json", "-"});
    EXPECT_EQ(r.status, 0) << r.err << r.out.substr(0, 400);
    EXPECT_NE(r.out.find("\"ttff\":{\"resets\":3,\"fixed\":2,\"interrupted\":1,"),
              std::string::npos)
        << r.out.substr(r.out.find("\"ttff\":{"), 300);
    EXPECT_NE(r.out.find("\"outcome\":\"interrupted: reset again before a fix\",\"counted\":false"),
              std::string::npos);
    // Conservative: 5 and 4 s.
    EXPECT_NE(r.out.find("\"judged\":{\"resets\":2,\"fixed\":2,\"interrupted\":1,\"mean\":4.5,"),
              std::string::npos);
}

// Truth files the report cannot trust are refused with the reason, quickly
// and in bounded memory; a truth of another week is said and fails.
TEST_F(Judging, TruthFilesAreBoundedAndRefusedWithTheReason) {
    spill(dir_ / "run.bin", kestrin_test::simulated_capture(30));
    const std::string good = kestrin_test::simulated_truth_csv(0, 30, 5, 0);
    const std::string far = "week,tow,x,y,z\n2348,1e308,1,2,3\n";
    std::string other_week = "week,tow,x,y,z\n";
    for (int s = 0; s <= 30; ++s) {
        other_week += "2347," + std::to_string(86400 + s) + ",7000000,0,0\n";
    }
    const struct {
        const char* name;
        std::string truth;  // empty: --truth names a device
        std::string device;
        int status;
        const char* err;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + good, "", 1,
         "kestrin_report: truth.csv: line 1: begins with a UTF-8 byte-order mark"},
        {"endless line", "", "/dev/zero", 1,
         "kestrin_report: /dev/zero: line 1: longer than 4096 bytes\n"},
        {"long line", good + std::string(100000, '1') + "\n", "", 1,
         "kestrin_report: truth.csv: line 33: longer than 4096 bytes\n"},
        {"1e308", far, "", 1,
         "kestrin_report: truth.csv: line 2: tow is out of range: 1e308 (a time of week from 0 "
         "to 604800 s)\n"},
        {"another week", other_week, "", 5, "kestrin_report: truth.csv: the truth (GPS week 2347"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        if (!c.device.empty()) {
            continue;
        }
#endif
        spill(dir_ / "truth.csv", c.truth);
        const auto r = report(
            {"run.bin", "--truth", c.device.empty() ? "truth.csv" : c.device, "--json", "-"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(native_lines(c.err)), std::string::npos) << r.err;
        if (c.status == 5) {
            EXPECT_NE(r.err.find("judged none of the run's 31 fixes"), std::string::npos);
        }
    }
    // The positions' own bound.
    std::string huge = "gps_seconds,x,y,z\n1,1e308,0,0\n";
    spill(dir_ / "truth.csv", huge);
    const auto r = report({"run.bin", "--truth", "truth.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 2: x is out of range: 1e308 (a position within 1e9 m of the "
                         "Earth's centre)"),
              std::string::npos)
        << r.err;
}

// A truth file is read as the fixes go, in a window of its epochs; one on a
// pipe is held whole. Both judge a run whose time jumps back (the second
// half of the capture is 9,000 s earlier than the first) alike, to the last
// digit: the reading of the file goes back for the earlier fixes.
TEST_F(Judging, ATruthReadAsTheFixesGoJudgesAsOneHeldWhole) {
    spill(dir_ / "run.bin", kestrin_test::simulated_capture(599, {}, kestrin_test::sim_t0 + 9000) +
                                kestrin_test::simulated_capture(599));
    spill(dir_ / "truth.csv", kestrin_test::simulated_truth_csv(0, 10000, 5, 0.01));
    const auto file = report({"run.bin", "--truth", "truth.csv", "--json", "-"});
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_NE(file.out.find("\"judged\":1200,"), std::string::npos)
        << file.out.substr(file.out.find("\"accuracy\""), 300);
    EXPECT_NE(file.out.find("\"truth_epochs\":10001,"), std::string::npos);
#ifndef _WIN32
    const auto piped = run(KESTRIN_REPORT_BIN, {"run.bin", "--truth", "/dev/stdin", "--json", "-"},
                           dir_ / "truth.csv");
    ASSERT_EQ(piped.status, 0) << piped.err;
    // The same figures; only the truth's name differs.
    std::string same = piped.out;
    for (std::size_t at = same.find("/dev/stdin"); at != std::string::npos;
         at = same.find("/dev/stdin")) {
        same.replace(at, 10, "truth.csv");
    }
    const auto without_time = [](std::string j) {
        const std::size_t at = j.find("\"generated_utc\":\"");
        return at == std::string::npos ? j : j.erase(at, 40);
    };
    EXPECT_EQ(without_time(same), without_time(file.out));
#endif
}

// Without velocity, 10 s epochs of a 500 km orbit: a true 50 m error reads
// 50 m (the old linear interpolation: 75 m mean, 145 m at 95 %). A truth
// with an hour between two epochs judges nothing across the hour.
TEST_F(Judging, ATruthWithoutVelocityIsInterpolatedAsAnOrbit) {
    spill(dir_ / "run.bin", kestrin_test::simulated_capture(600));
    std::string sparse = "week,tow,x,y,z\n";
    const std::string every = kestrin_test::simulated_truth_csv(0, 600, 50, 0, false);
    std::size_t at = every.find('\n') + 1;
    for (int s = 0; at < every.size(); ++s) {
        const std::size_t end = every.find('\n', at) + 1;
        if (s % 10 == 0) {
            sparse += every.substr(at, end - at);
        }
        at = end;
    }
    spill(dir_ / "truth.csv", sparse);
    const auto r = report({"run.bin", "--truth", "truth.csv", "--json", "-", "--limit",
                           "pos95=50.01", "--limit", "pos-max=50.01"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string all = r.out.substr(r.out.find("\"all\":{"));
    EXPECT_NEAR(json_number(all, "\"pos3d\":{\"count\":601,\"mean\":"), 50, 0.005);
    EXPECT_LT(json_number(r.out, "\"largest_estimate_m\":"), 0.001);
    EXPECT_NE(r.out.find("\"interpolation\":\"lagrange\""), std::string::npos);
    // A limit of 5 cm asks the truth to 0.5 mm: 10 s epochs still give it.
    EXPECT_NEAR(json_number(r.out, "\"max_estimate_m\":"), 0.01, 1e-12);

    // Two epochs an hour apart inside a 1 s truth: the fixes between are in
    // a gap, not judged with errors of thousands of kilometres.
    const std::string csv = kestrin_test::simulated_truth_csv(0, 600, 50, 0, false);
    std::string holed;
    at = 0;
    for (int line = 0; at < csv.size(); ++line) {
        const std::size_t end = csv.find('\n', at) + 1;
        if (line <= 100 || line > 500) {
            holed += csv.substr(at, end - at);
        }
        at = end;
    }
    spill(dir_ / "truth.csv", holed);
    const auto g = report({"run.bin", "--truth", "truth.csv", "--json", "-"});
    EXPECT_EQ(g.status, 0) << g.err;
    EXPECT_NE(g.out.find("\"judged\":201,\"before_span\":0,\"after_span\":0,\"in_gap\":400,"),
              std::string::npos)
        << g.out.substr(g.out.find("\"accuracy\""), 300);
    EXPECT_LT(json_number(g.out.substr(g.out.find("\"all\":{")), "\"max\":"), 50.01);
}

// A limit given to a tenth of a millimetre reads as given, and a figure
// just over it shows the digits that tell it apart.
TEST_F(Judging, ALimitShowsTheDigitsThatDecideIt) {
    spill(dir_ / "run.bin", kestrin_test::simulated_capture(60));
    spill(dir_ / "truth.csv", kestrin_test::simulated_truth_csv(0, 60, 50.002, 0));
    const auto r = report({"run.bin", "--truth", "truth.csv", "--limit", "pos95=50.0015"});
    EXPECT_EQ(r.status, 5) << r.err;
    const std::string html = slurp(dir_ / "run.html");
    const std::size_t row = html.find("<th>pos95</th>");
    ASSERT_NE(row, std::string::npos);
    const std::string cells = html.substr(row, html.find("</tr>", row) - row);
    EXPECT_NE(cells.find("<td>at most 50.0015 m</td><td>50.00"), std::string::npos) << cells;
    EXPECT_EQ(cells.find("50.002 m</td><td>50.002 m"), std::string::npos) << cells;
}

// The acceptance record: who, when, with what, from exactly which bytes
// (SHA-256 as sha256sum computes it), on which receiver, in what
// temperatures; and each limit a JUnit test case that a JUnit reader
// counts.
TEST_F(Judging, TheRecordAndTheJUnitReport) {
    spill(dir_ / "run.bin", capture_of("2S0000222222222222"));
    const auto r =
        report({"--week-era", "2", "run.bin", "--test-id", "ACC-7 <b>", "--operator", "J. Doe",
                "--note", "chamber 2", "--limit", "ttff-max=10", "--limit", "crc-failures=0",
                "--limit", "gaps=0", "--junit", "run.xml", "--json", "run.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string j = slurp(dir_ / "run.json");
    kestrin::Sha256 sha;
    const std::string bytes = slurp(dir_ / "run.bin");
    sha.update(bytes.data(), bytes.size());
    const std::string digest = sha.hex();
    EXPECT_NE(j.find("{\"role\":\"input\",\"name\":\"run.bin\",\"sha256\":\"" + digest +
                     "\",\"bytes\":" + std::to_string(bytes.size()) + "}"),
              std::string::npos)
        << j.substr(j.find("\"record\""), 600);
    EXPECT_NE(j.find("\"receivers\":[{\"serial\":\"K042\","), std::string::npos);
    EXPECT_NE(j.find("\"test_id\":\"ACC-7 <b>\",\"operator\":\"J. Doe\",\"note\":\"chamber 2\","
                     "\"temperature_c\":{\"min\":20,\"max\":24}"),
              std::string::npos)
        << j.substr(j.find("\"test_id\""), 200);
    EXPECT_NE(j.find("\"command_line\":[\""), std::string::npos);
    EXPECT_NE(j.find("\"generated_utc\":\"20"), std::string::npos);
    const std::string html = slurp(dir_ / "run.html");
    EXPECT_NE(html.find("<tr><th>Test</th><td>ACC-7 &lt;b&gt;</td></tr>"), std::string::npos);
    EXPECT_NE(html.find(digest), std::string::npos);
#ifndef _WIN32
    // The digest as coreutils computes it.
    const auto sum = run("/bin/sh", {"-c", "sha256sum run.bin"});
    EXPECT_EQ(sum.out.substr(0, 64), digest);
    // The JUnit file as a JUnit reader sees it.
    const auto junit =
        run("/usr/bin/python3",
            {"-c",
             "import sys\n"
             "try:\n  from junitparser import JUnitXml\n"
             "except ImportError:\n  print('no junitparser'); sys.exit(3)\n"
             "x = JUnitXml.fromfile('run.xml')\n"
             "for s in x:\n"
             "  print(s.name, s.tests, s.failures)\n"
             "  for c in s:\n"
             "    print(c.classname, c.name, 'passed' if c.is_passed else 'failed')\n"});
    if (junit.status == 3) {
        GTEST_SKIP() << "python3-junitparser is not installed (./run installs it)";
    }
    EXPECT_EQ(junit.status, 0) << junit.err;
    EXPECT_EQ(junit.out,
              "ACC-7 <b> 3 0\n"
              "kestrin_report.limits ttff-max passed\n"
              "kestrin_report.limits crc-failures passed\n"
              "kestrin_report.limits gaps passed\n");
    ASSERT_EQ(report({"--week-era", "2", "run.bin", "--limit", "ttff-max=1", "--limit", "pos95=1",
                      "--junit", "run.xml"})
                  .status,
              5);
    // --junit -: the same XML on standard output, the "wrote" line on
    // standard error, the page where it was asked.
    fs::remove(dir_ / "run.html");
    const auto to_stdout = report({"--week-era", "2", "run.bin", "--limit", "ttff-max=1", "--limit",
                                   "pos95=1", "--junit", "-"});
    EXPECT_EQ(to_stdout.status, 5) << to_stdout.err;
    EXPECT_EQ(to_stdout.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u)
        << to_stdout.out;
    EXPECT_NE(to_stdout.out.find("tests=\"2\" failures=\"2\""), std::string::npos);
    EXPECT_NE(to_stdout.out.find("measured 5.0 s, allowed at most 1.0 s</failure>"),
              std::string::npos);
    EXPECT_EQ(to_stdout.out.substr(to_stdout.out.size() - 14), "</testsuites>\n");
    EXPECT_NE(to_stdout.err.find("wrote run.html"), std::string::npos) << to_stdout.err;
    EXPECT_TRUE(fs::exists(dir_ / "run.html"));
    const auto failed =
        run("/usr/bin/python3", {"-c",
                                 "from junitparser import JUnitXml\n"
                                 "for s in JUnitXml.fromfile('run.xml'):\n"
                                 "  print(s.tests, s.failures)\n"
                                 "  for c in s:\n"
                                 "    print(c.name, [r.message for r in c.result])\n"});
    EXPECT_EQ(failed.out,
              "2 2\n"
              "ttff-max ['measured 5.0 s, allowed at most 1.0 s']\n"
              "pos95 ['not measured: no truth given (--truth); allowed at most 1.000 m']\n")
        << failed.err;
#endif
}

}  // namespace
