// Reports opened in a real browser (headless Chromium, file://, no network):
// no script error, and every plot drawn. The page marks its root element
// with data-report-state="drawn N" once its N plots have drawn, and with
// data-report-error when a script fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/program_run.h"
#include "tests/report/sim_capture.h"
#include "tools/kestrin_report/judgement_summary.h"
#include "tools/kestrin_report/report_input.h"
#include "tools/kestrin_report/report_page.h"
#include "tools/kestrin_report/run_accuracy.h"
#include "tools/kestrin_report/run_judge.h"
#include "tools/kestrin_report/run_summary.h"
#include "tools/kestrin_report/run_timeline.h"
#include "tools/kestrin_report/run_verdict.h"
#include "tools/kestrin_report/truth_reader.h"
#include "tools/kestrin_report/ttff_events.h"
#include "tools/kestrin_sim/frame_encoder.h"

namespace {

using namespace kestrin::report;
namespace fs = std::filesystem;

std::string chromium_path() {
    const char* env = std::getenv("KESTRIN_CHROMIUM");
    return env != nullptr ? env : "/usr/bin/chromium";
}

class Browser : public kestrin_test::ScratchFolder {
  protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!fs::exists(chromium_path())) {
            // CI installs Chromium: there a missing browser is a failure.
            if (std::getenv("CI") != nullptr) {
                FAIL() << chromium_path() << " is missing";
            }
            GTEST_SKIP() << chromium_path() << " is missing (install the package chromium)";
        }
    }

    // The page as the browser leaves it once its scripts have run.
    std::string dom_of(const Page& page) const {
        const fs::path html = dir_ / "report.html";
        kestrin_test::spill(html, page.html);
        const auto r =
            run(chromium_path(),
                {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-extensions", "--host-resolver-rules=MAP * ~NOTFOUND",
                 "--user-data-dir=" + (dir_ / "profile").string(), "--window-size=1280,2000",
                 "--virtual-time-budget=10000", "--dump-dom", "file://" + html.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

Page page_of(const std::string& bytes) {
    RunData run;
    std::string error;
    std::istringstream in(bytes);
    RunOptions options;
    options.reference_unix = 1736121600.0;
    EXPECT_EQ(load_run(in, run, error, std::nullopt, options), LoadEnd::ok) << error;
    const Timeline& tl = run.tl;
    return render_page("run", run, tl, summary_tables("run", run, tl, false));
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST_F(Browser, EveryPlotOfAFullRunDraws) {
    kestrin::sim::SimConfig config;
    config.error_every = 600;
    const std::string capture =
        kestrin_test::simulated_capture(3600, config) +
        kestrin_test::simulated_capture(600, config, kestrin_test::sim_t0 + 4000);
    const Page page = page_of(capture);
    ASSERT_EQ(page.plots, 8);
    const std::string dom = dom_of(page);
    EXPECT_EQ(dom.find("data-report-error=\""), std::string::npos) << dom.substr(0, 600);
    EXPECT_NE(dom.find("data-report-state=\"drawn 8\""), std::string::npos) << dom.substr(0, 600);
    // Every axis label whole: "21:19:30" once lost its last digit to a 50 px box.
    EXPECT_NE(dom.find("data-report-cut-labels=\"0\""), std::string::npos) << dom.substr(0, 600);
    // Dygraphs draws each time plot on two canvases; the heat map is one more.
    EXPECT_EQ(occurrences(dom, "<canvas"), 2u * 7 + 1);
}

// A log of LLH_POS records: fewer plots, each drawn, the rest left out.
TEST_F(Browser, ALogWithFewerValuesDrawsWhatItHas) {
    kestrin::sim::SimConfig config;
    config.start.message = 1;
    const Page page =
        page_of(kestrin_test::records_of(kestrin_test::simulated_capture(900, config)));
    ASSERT_EQ(page.plots, 3);
    const std::string dom = dom_of(page);
    EXPECT_EQ(dom.find("data-report-error=\""), std::string::npos) << dom.substr(0, 600);
    EXPECT_NE(dom.find("data-report-state=\"drawn 3\""), std::string::npos) << dom.substr(0, 600);
}

// Zooming one plot zooms every other one and the heat map to the same span.
TEST_F(Browser, TimeAxesFollowEachOther) {
    Page page = page_of(kestrin_test::simulated_capture(3600));
    page.html.insert(page.html.rfind("</body>"), R"(<script>
(function () {
  var g = window.kestrinPlots, r = g[0].xAxisExtremes();
  var want = [r[0] + (r[1] - r[0]) / 4, r[0] + (r[1] - r[0]) / 2];
  g[2].updateOptions({dateWindow: want});
  var off = g.filter(function (x) {
    var got = x.xAxisRange();
    return Math.abs(got[0] - want[0]) > 1 || Math.abs(got[1] - want[1]) > 1;
  }).length;
  document.documentElement.setAttribute('data-zoom-test', g.length + ' plots, ' + off + ' off');
})();
</script>
)");
    const std::string dom = dom_of(page);
    EXPECT_EQ(dom.find("data-report-error=\""), std::string::npos) << dom.substr(0, 600);
    EXPECT_NE(dom.find("data-zoom-test=\"7 plots, 0 off\""), std::string::npos)
        << dom.substr(0, 600);
}

// A run judged against its truth with limits: the two error plots draw and
// follow the time axes like the others, the error distributions and the
// verdict table are on the page, the verdict first.
TEST_F(Browser, AJudgedRunDrawsItsErrorPlotsAndVerdict) {
    const std::string capture = kestrin_test::simulated_capture(3600);
    std::string error;
    Truth truth;
    ASSERT_TRUE(read_truth(kestrin_test::simulated_truth_csv(0, 3600, 5, 0.01), truth, error))
        << error;
    RunData run;
    std::istringstream in(capture);
    RunOptions options;
    options.reference_unix = 1736121600.0;
    options.visitors = run_judges(&truth);
    ASSERT_EQ(load_run(in, run, error, std::nullopt, options), LoadEnd::ok) << error;
    const Timeline& tl = run.tl;
    auto* judge = dynamic_cast<RunJudge*>(run.visitor.get());
    ASSERT_NE(judge, nullptr);
    ASSERT_NE(judge->accuracy(), nullptr);
    const Accuracy& accuracy = *judge->accuracy();
    const TtffSummary ttff = judge->ttff(tl.period);
    const auto limit = [&error](const char* text) { return *parse_limit(text, error); };
    const Verdict verdict = judge_limits({limit("pos95=6"), limit("vel95=0.001")},
                                         run_figures(run, tl, &accuracy, ttff));
    const SummaryTable table = verdict_table(verdict);
    Page page = render_page("run", run, tl, summary_tables("run", run, tl, false), {},
                            {&table, &accuracy, judge->error_plots()});
    ASSERT_EQ(page.plots, 10);
    page.html.insert(page.html.rfind("</body>"), R"(<script>
(function () {
  var g = window.kestrinPlots, r = g[0].xAxisExtremes();
  var want = [r[0] + (r[1] - r[0]) / 3, r[0] + (r[1] - r[0]) / 2];
  g[g.length - 1].updateOptions({dateWindow: want});
  var off = g.filter(function (x) {
    var got = x.xAxisRange();
    return Math.abs(got[0] - want[0]) > 1 || Math.abs(got[1] - want[1]) > 1;
  }).length;
  var cdf = document.querySelectorAll('svg.cdf polyline').length;
  var rows = document.querySelectorAll('table.verdict td.pass, table.verdict td.fail').length;
  document.documentElement.setAttribute('data-judge-test',
      g.length + ' plots, ' + off + ' off, ' + cdf + ' curves, ' + rows + ' results');
})();
</script>
)");
    const std::string dom = dom_of(page);
    EXPECT_EQ(dom.find("data-report-error=\""), std::string::npos) << dom.substr(0, 600);
    EXPECT_NE(dom.find("data-report-state=\"drawn 10\""), std::string::npos) << dom.substr(0, 600);
    // Two error distributions with a curve for each fix state that has
    // fixes and one for all of them; two limits with their results.
    std::size_t curves = 0;
    for (const ErrorGroup& g : accuracy.groups) {
        curves += g.of(ErrorKind::pos3d).count() > 0 ? 2u : 0u;
    }
    ASSERT_GE(curves, 4u);
    EXPECT_NE(dom.find("data-judge-test=\"9 plots, 0 off, " + std::to_string(curves) +
                       " curves, 2 results\""),
              std::string::npos)
        << dom.substr(0, 600);
    EXPECT_EQ(occurrences(dom, "<canvas"), 2u * 9 + 1);
    EXPECT_LT(dom.find("FAILED: 1 of 2 limits not met."), dom.find("<h2>Summary</h2>"));
    EXPECT_NE(dom.find("<td class=\"pass\">✔ PASS</td>"), std::string::npos);
    EXPECT_NE(dom.find("<td class=\"fail\">✘ FAIL</td>"), std::string::npos);
}

// The page printed to PDF on A4 (as a lab files it): every time plot is
// there with its curves at the printed width (the printed plot areas were
// once empty), and no word of a table, a legend or a long record cell lies
// outside the printed area. Needs pdfimages and pdftotext (poppler-utils).
TEST_F(Browser, ThePrintedPageHasItsPlotsAndNothingCut) {
    for (const char* tool : {"/usr/bin/pdfimages", "/usr/bin/pdftotext"}) {
        if (!fs::exists(tool)) {
            if (std::getenv("CI") != nullptr) {
                FAIL() << tool << " is missing";
            }
            GTEST_SKIP() << tool << " is missing (install the package poppler-utils)";
        }
    }
    const std::string capture = kestrin_test::simulated_capture(3600);
    std::string error;
    Truth truth;
    ASSERT_TRUE(read_truth(kestrin_test::simulated_truth_csv(0, 3600, 5, 0.01), truth, error))
        << error;
    RunData judged;
    std::istringstream in(capture);
    RunOptions options;
    options.reference_unix = 1736121600.0;
    options.visitors = run_judges(&truth);
    ASSERT_EQ(load_run(in, judged, error, std::nullopt, options), LoadEnd::ok) << error;
    const Timeline& tl = judged.tl;
    auto* judge = dynamic_cast<RunJudge*>(judged.visitor.get());
    ASSERT_NE(judge, nullptr);
    const TtffSummary ttff = judge->ttff(tl.period);
    const auto limit = [&error](const char* text) { return *parse_limit(text, error); };
    const Verdict verdict = judge_limits({limit("pos95=6"), limit("vel95=0.001")},
                                         run_figures(judged, tl, judge->accuracy(), ttff));
    const SummaryTable table = verdict_table(verdict);
    ReportRecord record;
    record.generated_utc = "2026-12-18T04:45:00Z";
    record.tool_version = "9.99.999";
    record.command_line = {
        "kestrin_report",      "--truth", std::string(120, 't') + ".csv", "--note",
        std::string(300, 'n'), "run.bin"};
    record.inputs = {{"input", "run.bin", std::string(64, 'a'), 123456789},
                     {"truth", std::string(120, 't') + ".csv", std::string(64, 'b'), 987654321}};
    record.receivers = {{"K042WWWWWWWWWWWW", "Kestrin-2 (model 3)"}};
    const Page page =
        render_page("run", judged, tl, summary_tables("run", judged, tl, false), {},
                    {&table, judge->accuracy(), judge->error_plots(), &record, &ttff});
    ASSERT_EQ(page.plots, 10);  // nine time plots and the heat map
    const fs::path html = dir_ / "report.html", pdf = dir_ / "report.pdf";
    kestrin_test::spill(html, page.html);
    const auto printed = run(
        chromium_path(),
        {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-extensions", "--host-resolver-rules=MAP * ~NOTFOUND",
         "--user-data-dir=" + (dir_ / "profile").string(), "--virtual-time-budget=10000",
         "--no-pdf-header-footer", "--print-to-pdf=" + pdf.string(), "file://" + html.string()});
    ASSERT_EQ(printed.status, 0) << printed.err;
    ASSERT_TRUE(fs::exists(pdf));

    // Every canvas the PDF holds, as pictures: a plot's curves are on one
    // (and in its transparency mask), drawn at the printed width of 1000 px.
    fs::create_directories(dir_ / "img");
    const auto images = run("/usr/bin/pdfimages", {pdf.string(), (dir_ / "img" / "i").string()});
    ASSERT_EQ(images.status, 0) << images.err;
    std::size_t drawn = 0;
    for (const auto& e : fs::directory_iterator(dir_ / "img")) {
        std::ifstream f(e.path(), std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        f >> magic >> w >> h >> max;
        f.get();
        if (magic != "P6" || w != 1000 || h != 220) {
            continue;
        }
        std::string px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, '\0');
        f.read(px.data(), static_cast<std::streamsize>(px.size()));
        std::size_t ink = 0;
        for (std::size_t i = 0; i + 2 < px.size(); i += 3) {
            ink += px[i] != 0 || px[i + 1] != 0 || px[i + 2] != 0;
        }
        drawn += ink > 1000;
    }
    EXPECT_GE(drawn, 2u * 9) << "time plots printed with their curves";

    // Each word within the page less its 10 mm margins (a cut table or
    // legend runs past them).
    const auto text = run("/usr/bin/pdftotext", {"-bbox", pdf.string(), "-"});
    ASSERT_EQ(text.status, 0) << text.err;
    const double margin = 10 / 25.4 * 72;
    double page_width = 0;
    std::size_t words = 0, outside = 0;
    std::string first_outside;
    const auto attribute = [](const std::string& t, std::size_t at, const char* name) {
        const std::size_t v = t.find(name, at);
        return v == std::string::npos ? 0.0 : std::atof(t.c_str() + v + std::strlen(name));
    };
    for (std::size_t at = text.out.find('<'); at != std::string::npos;
         at = text.out.find('<', at + 1)) {
        if (text.out.compare(at, 6, "<page ") == 0) {
            page_width = attribute(text.out, at, "width=\"");
        } else if (text.out.compare(at, 6, "<word ") == 0) {
            ++words;
            const double x0 = attribute(text.out, at, "xMin=\"");
            const double x1 = attribute(text.out, at, "xMax=\"");
            if (x0 < margin - 1 || x1 > page_width - margin + 1) {
                if (outside++ == 0) {
                    first_outside = text.out.substr(at, text.out.find('\n', at) - at);
                }
            }
        }
    }
    EXPECT_NEAR(page_width, 841.92, 1) << "A4 landscape";
    EXPECT_GT(words, 500u);
    EXPECT_EQ(outside, 0u) << first_outside;
    // The legends and the record whole.
    const auto plain = run("/usr/bin/pdftotext", {pdf.string(), "-"});
    EXPECT_NE(plain.out.find("All fixes (3601)"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("K042WWWWWWWWWWWW"), std::string::npos);
}

// A run over days: every time axis, the heat map's included, labels dates.
TEST_F(Browser, AxesOfARunOverDaysLabelDates) {
    std::string capture;
    for (int i = 0; i <= 3 * 144; ++i) {  // three days, a frame every ten minutes
        const kestrin::sim::Fix f = kestrin_test::fix_at(86400 + 600.0 * i);
        const auto frame = kestrin::sim::encode_ecef_pos_velocity_status(f);
        capture.append(frame.begin(), frame.end());
    }
    const std::string dom = dom_of(page_of(capture));
    EXPECT_EQ(dom.find("data-report-error=\""), std::string::npos) << dom.substr(0, 600);
    EXPECT_NE(dom.find("data-report-state=\"drawn 8\""), std::string::npos) << dom.substr(0, 600);
    // The time plots' labels: "2025-01-07" at midnight, "01-06 12:00" between.
    std::size_t dated = 0;
    for (std::size_t at = dom.find("dygraph-axis-label-x"); at != std::string::npos;
         at = dom.find("dygraph-axis-label-x", at + 1)) {
        const std::size_t text = dom.find('>', at) + 1;
        const std::string label = dom.substr(text, dom.find('<', text) - text);
        if (label.rfind("2025-01-", 0) == 0 || label.rfind("01-0", 0) == 0) {
            ++dated;
        }
    }
    EXPECT_GE(dated, 7u * 2) << dom.substr(0, 600);
    EXPECT_NE(dom.find("data-axis=\"2025-01-06 00:00 | 2025-01-06 18:00 | "), std::string::npos)
        << dom.substr(dom.find("<canvas class=\"heat\""), 300);
}

// The marks are worth trusting only if a failing script does leave one.
TEST_F(Browser, AScriptErrorLeavesItsMark) {
    Page page = page_of(kestrin_test::simulated_capture(60));
    page.html.insert(page.html.rfind("</body>"), "<script>no_such_function();</script>\n");
    const std::string dom = dom_of(page);
    EXPECT_NE(dom.find("data-report-error=\""), std::string::npos) << dom.substr(0, 600);
    EXPECT_NE(dom.find("no_such_function"), std::string::npos);
}

}  // namespace
