// A thermal campaign through the real programs: kestrin_sim plays a chamber
// profile into captures (with their truth), kestrin_report finds the
// plateaus, fits the current against temperature, judges the limits, and
// sets several units side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/build_paths.h"
#include "tests/common/program_run.h"

namespace {

namespace fs = std::filesystem;
using kestrin_test::slurp;

// The profile every unit sees: from 20 C, a 1 h ramp to the hot dwell
// (chamber 45 C, the board 5 K above), 2 h there, a 1 h ramp to the cold
// dwell (-30 C), 2 h there, twice, and back. The board follows the chamber
// within a minute (--thermal-lag 60): with the frame's 0.5 C step, a slower
// board makes the moment it "arrives" uncertain by minutes.
const char* const profile = "cycle:-30:45:2:2h:1h";
constexpr double dwell_s = 7200, ramp_s = 3600;
constexpr int dwells = 4;

// The number after key (searched from from on) in a JSON text; NaN when absent.
double json_number(const std::string& json, const std::string& key, std::size_t from = 0) {
    const std::size_t at = json.find("\"" + key + "\":", from);
    return at == std::string::npos ? std::nan("") : std::atof(json.c_str() + at + key.size() + 3);
}

std::vector<std::size_t> all_of(const std::string& text, const std::string& what) {
    std::vector<std::size_t> at;
    for (std::size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) {
        at.push_back(i);
    }
    return at;
}

// The truth log's board temperature, by GPS seconds.
struct BoardTruth {
    std::vector<double> t, c;
};
BoardTruth read_board(const fs::path& csv) {
    BoardTruth b;
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> head;
    std::stringstream hs(line);
    for (std::string cell; std::getline(hs, cell, ',');) {
        head.push_back(cell);
    }
    const auto col = [&head](const std::string& n) {
        return static_cast<std::size_t>(std::find(head.begin(), head.end(), n) - head.begin());
    };
    const std::size_t week = col("week"), tow = col("tow"), board = col("board_c");
    EXPECT_LT(board, head.size()) << "no board_c column in " << csv;
    while (std::getline(in, line)) {
        std::vector<double> v;
        std::stringstream ls(line);
        for (std::string cell; std::getline(ls, cell, ',');) {
            v.push_back(std::atof(cell.c_str()));
        }
        if (v.size() == head.size()) {
            b.t.push_back(v[week] * 604800 + v[tow]);
            b.c.push_back(v[board]);
        }
    }
    return b;
}

class ThermalCampaign : public kestrin_test::ScratchFolder {
  protected:
    // Made once for every test: FM1 loses lock above 45 C, FM2 has a
    // current slope of 6 % per 100 K.
    static void SetUpTestSuite() {
        // Each test process (ctest runs them side by side) makes its own.
        shared_ = fs::path(::testing::TempDir()) /
                  ("kestrin_thermal_campaign_" + std::to_string(std::random_device()()));
        fs::remove_all(shared_);
        fs::create_directories(shared_);
        make_unit("FM1", {"--lose-lock-above", "45"});
        make_unit("FM2", {"--current-slope", "6"});
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(shared_, ec);
    }
    static void make_unit(const std::string& name, const std::vector<std::string>& extra) {
        std::vector<std::string> cmd = {KESTRIN_SIM_PATH,
                                        "--capture",
                                        name + ".bin",
                                        "--truth",
                                        name + ".csv",
                                        "--span",
                                        "13h",
                                        "--unit",
                                        name,
                                        "--thermal",
                                        profile,
                                        "--thermal-lag",
                                        "60",
                                        "--resets-every",
                                        "3h"};
        cmd.insert(cmd.end(), extra.begin(), extra.end());
        const auto r = kestrin_test::run_program(shared_, cmd);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    void SetUp() override {
        ScratchFolder::SetUp();
        for (const char* f : {"FM1.bin", "FM1.csv", "FM2.bin", "FM2.csv"}) {
            fs::copy_file(shared_ / f, dir_ / f);
        }
    }
    kestrin_test::RunResult report(const std::vector<std::string>& args) const {
        return run(KESTRIN_REPORT_BIN, args);
    }
    static fs::path shared_;
};
fs::path ThermalCampaign::shared_;

TEST_F(ThermalCampaign, EveryPlateauIsFoundWithinAMinuteOfTheBoardSettling) {
    const auto r = report({"FM2.bin", "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& j = r.out;
    const BoardTruth board = read_board(dir_ / "FM2.csv");
    ASSERT_FALSE(board.t.empty());
    const std::size_t plateaus = j.find("\"plateaus\":[");
    ASSERT_NE(plateaus, std::string::npos) << j.substr(0, 400);
    const std::vector<std::size_t> starts = all_of(j.substr(0, j.find("\"ramps\":")), "\"start\":");
    // One plateau per dwell, nothing found in the ramps.
    ASSERT_EQ(starts.size(), static_cast<std::size_t>(dwells)) << j.substr(plateaus, 2000);
    for (int k = 0; k < dwells; ++k) {
        // The dwell as the profile sets it, and the board's own temperature
        // there: the plateau runs from the board's first arrival within
        // 0.5 K of it to its last.
        const double from = board.t.front() + ramp_s + k * (dwell_s + ramp_s);
        const double to = from + dwell_s;
        double settled = 0;
        for (std::size_t i = 0; i < board.t.size(); ++i) {
            if (board.t[i] >= from + dwell_s / 2) {
                settled = board.c[i];
                break;
            }
        }
        double first = NAN, last = NAN;
        for (std::size_t i = 0; i < board.t.size(); ++i) {
            if (board.t[i] < from - ramp_s / 2 || board.t[i] > to + ramp_s / 2) {
                continue;
            }
            if (std::fabs(board.c[i] - settled) <= 0.5) {
                first = std::isnan(first) ? board.t[i] : first;
                last = board.t[i];
            }
        }
        const double start = json_number(j, "start", starts[static_cast<std::size_t>(k)]);
        const double end = json_number(j, "end", starts[static_cast<std::size_t>(k)]);
        const double mean = json_number(j, "mean_c", starts[static_cast<std::size_t>(k)]);
        SCOPED_TRACE("plateau " + std::to_string(k + 1) + " at " + std::to_string(settled) + " C");
        EXPECT_NEAR(start, first, 60);
        EXPECT_NEAR(end, last, 60);
        EXPECT_NEAR(mean, settled, 0.5);
    }
    // The ramps between them: 5 (in, three between, out).
    EXPECT_EQ(all_of(j.substr(j.find("\"ramps\":")), "\"rate_k_per_h\":").size(), 5u);
}

TEST_F(ThermalCampaign, TheFittedSlopeIsTheSimulatorsWithinHalfAPerCentPer100K) {
    struct Case {
        const char* unit;
        double slope;  // the simulator's, % per 100 K
    };
    for (const Case c : {Case{"FM1", 8.0}, Case{"FM2", 6.0}}) {
        SCOPED_TRACE(c.unit);
        const auto r = report({std::string(c.unit) + ".bin", "--json", "-", "--limit",
                               "current-slope=" + std::to_string(c.slope + 0.5) + "%/100K"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::size_t fit = r.out.find("\"current_fit\":");
        ASSERT_NE(fit, std::string::npos);
        EXPECT_NEAR(json_number(r.out, "percent_per_100k", fit), c.slope, 0.5);
        EXPECT_GT(json_number(r.out, "r_squared", fit), 0.5);
        // The current at 20 C: I20 of 125 mA, 12 more with the antenna fed,
        // the unit's own offset of up to 6 mA.
        EXPECT_NEAR(json_number(r.out, "current_at_20c_ma", fit), 137, 6.5);
    }
    // A limit under the slope fails it.
    const auto r = report({"FM1.bin", "--limit", "current-slope=7"});
    EXPECT_EQ(r.status, 5) << r.out << r.err;
}

TEST_F(ThermalCampaign, LossOfLockWhenHotShowsInThatPlateauAndFailsItsLimit) {
    const auto fm1 = report({"FM1.bin", "--json", "fm1.json", "--limit", "availability-min=90"});
    EXPECT_EQ(fm1.status, 5) << fm1.out << fm1.err;
    const std::string j = slurp(dir_ / "fm1.json");
    const std::size_t plateaus = j.find("\"plateaus\":[");
    ASSERT_NE(plateaus, std::string::npos);
    int hot = 0, cold = 0;
    for (const std::size_t at : all_of(j.substr(0, j.find("\"ramps\":")), "\"mean_c\":")) {
        const double c = json_number(j, "mean_c", at);
        const double availability = json_number(j, "availability", at);
        if (c > 45) {
            ++hot;
            EXPECT_LT(availability, 0.01) << "plateau at " << c << " C";
        } else {
            ++cold;
            EXPECT_GT(availability, 0.95) << "plateau at " << c << " C";
        }
    }
    EXPECT_EQ(hot, 2);
    EXPECT_EQ(cold, 2);
    const std::size_t limit = j.find("\"name\":\"availability-min\"");
    ASSERT_NE(limit, std::string::npos);
    EXPECT_EQ(json_number(j, "measured", limit), 0);
    EXPECT_NE(j.find("\"passed\":false", limit), std::string::npos);
    const std::string page = slurp(dir_ / "FM1.html");
    EXPECT_NE(page.find("lowest fix availability of a temperature plateau"), std::string::npos);
    EXPECT_NE(page.find("at least 90.000 %"), std::string::npos);
    EXPECT_NE(page.find("0.00 % (0 of"), std::string::npos);
    // The unit that kept its lock meets the same limit.
    const auto fm2 = report({"FM2.bin", "--limit", "availability-min=90"});
    EXPECT_EQ(fm2.status, 0) << fm2.out << fm2.err;
}

TEST_F(ThermalCampaign, SeveralUnitsStandSideBySideWithAVerdictEach) {
    const auto r = report({"FM1.bin", "FM2.bin", "-o", "tvac.html", "--json", "tvac.json",
                           "--limit", "availability-min=90", "--limit", "current-max=200"});
    EXPECT_EQ(r.status, 5) << r.out << r.err;
    EXPECT_NE(r.out.find("wrote tvac.html: 2 units, 93600 position frames"), std::string::npos)
        << r.out;
    const std::string j = slurp(dir_ / "tvac.json");
    EXPECT_EQ(j.rfind("{\"verdict\":\"fail\",\"units\":[{\"unit\":\"FM1\",", 0), 0u)
        << j.substr(0, 200);
    const std::size_t fm2 = j.find("{\"unit\":\"FM2\",");
    ASSERT_NE(fm2, std::string::npos);
    // FM1 (no lock when hot) fails, FM2 passes.
    EXPECT_LT(j.find("\"verdict\":\"fail\"", j.find("{\"unit\":\"FM1\",")), fm2);
    EXPECT_NE(j.find("\"verdict\":\"pass\"", fm2), std::string::npos);
    EXPECT_NE(j.find("\"thermal\":", fm2), std::string::npos);
    const std::string page = slurp(dir_ / "tvac.html");
    EXPECT_NE(page.find("FAILED: 1 of 2 units missed a limit (FM1)."), std::string::npos);
    // One column per unit in each plateau table.
    EXPECT_NE(
        page.find("<h3>Plateau 1: 50.0 °C</h3>\n<table><tr><th></th><th>FM1</th><th>FM2</th>"),
        std::string::npos);
    for (const char* plot : {"Supply current against temperature", "C/N0 against temperature",
                             "Temperature", "Supply current"}) {
        EXPECT_NE(page.find("<h3>" + std::string(plot) + "</h3>"), std::string::npos) << plot;
    }
    // Two units without -o have no report to name.
    EXPECT_EQ(report({"FM1.bin", "FM2.bin"}).status, 2);
    // A truth per unit, or one for all; not two for three.
    EXPECT_EQ(report({"FM1.bin", "FM2.bin", "-o", "x.html", "--truth", "FM1.csv", "--truth",
                      "FM2.csv", "--truth", "FM1.csv"})
                  .status,
              2);
}

TEST_F(ThermalCampaign, AnArchivesFoldersAreUnits) {
    // kestrin_archive's layout: DIR/<unit>/<YYYY-MM-DD>.bin, the days in order.
    for (const char* unit : {"FM1", "FM2"}) {
        const std::string bytes = slurp(dir_ / (std::string(unit) + ".bin"));
        fs::create_directories(dir_ / "archive" / unit);
        const std::size_t cut = bytes.size() / 3 + 7;  // mid-frame: the days join
        std::ofstream(dir_ / "archive" / unit / "2026-12-18.bin", std::ios::binary)
            << bytes.substr(cut);
        std::ofstream(dir_ / "archive" / unit / "2026-12-17.bin", std::ios::binary)
            << bytes.substr(0, cut);
        std::ofstream(dir_ / "archive" / unit / "index.csv") << "seq,time\n";
    }
    const auto whole = report({"archive", "-o", "archive.html", "--json", "a.json"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("2 units, 93600 position frames"), std::string::npos) << whole.out;
    const std::string j = slurp(dir_ / "a.json");
    EXPECT_NE(j.find("{\"unit\":\"FM1\""), std::string::npos);
    EXPECT_NE(j.find("{\"unit\":\"FM2\""), std::string::npos);
    // One unit's folder is one run, the same as its capture.
    const auto one = report({"archive/FM2", "-o", "fm2.html", "--json", "-"});
    const auto file = report({"FM2.bin", "-o", "file.html", "--json", "-"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(file.status, 0) << file.err;
    const auto thermal = [](const std::string& s) {
        return s.substr(s.find("\"thermal\":"), s.find("\"summary\":") - s.find("\"thermal\":"));
    };
    EXPECT_EQ(thermal(one.out), thermal(file.out));
    EXPECT_EQ(report({"archive/FM2/..", "--plateau-min", "1h"}).status, 0);
}

TEST_F(ThermalCampaign, ThePagesDrawInChromium) {
#ifdef _WIN32
    GTEST_SKIP() << "the browser is the build machine's (Linux) program";
#endif
    const char* chromium = std::getenv("KESTRIN_CHROMIUM");
    const std::string browser = chromium != nullptr ? chromium : "/usr/bin/chromium";
    if (!fs::exists(browser)) {
        if (std::getenv("CI") != nullptr) {
            FAIL() << browser << " is missing";
        }
        GTEST_SKIP() << browser << " is missing";
    }
    ASSERT_EQ(report({"FM1.bin", "-o", "one.html"}).status, 0);
    ASSERT_EQ(report({"FM1.bin", "FM2.bin", "-o", "two.html"}).status, 0);
    struct Case {
        const char* page;
        const char* drawn;  // the time plots
    };
    for (const Case c : {Case{"one.html", "drawn 8"}, Case{"two.html", "drawn 4"}}) {
        SCOPED_TRACE(c.page);
        const auto r = run(browser, {"--headless", "--no-sandbox", "--disable-gpu",
                                     "--no-first-run", "--host-resolver-rules=MAP * ~NOTFOUND",
                                     "--user-data-dir=" + (dir_ / "profile").string(),
                                     "--window-size=1280,2000", "--virtual-time-budget=15000",
                                     "--dump-dom", "file://" + (dir_ / c.page).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string& dom = r.out;
        EXPECT_EQ(dom.find("data-report-error=\""), std::string::npos) << dom.substr(0, 600);
        EXPECT_NE(dom.find("data-report-state=\"" + std::string(c.drawn) + "\""), std::string::npos)
            << dom.substr(0, 600);
        EXPECT_NE(dom.find("data-thermal-state=\"drawn 3\""), std::string::npos)
            << dom.substr(0, 600);
    }
}

}  // namespace
