// A kestrin_ttff campaign and kestrin_report on its raw capture of UART 2
// tell the same times to first fix: the campaign times each run on the
// host's clock from the reset instant to the first new fix frame; the report
// finds the same resets in the capture alone and times them by the frames'
// GPS time. Both against kestrin_sim at ten times real time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/sim/sim_process.h"

namespace {

constexpr double sim_speed = 10;
constexpr double frame_period_s = 1;  // simulated; the report's resolution
// What the campaign's TTFF may fall short of the drawn one, in real
// seconds: its resolution (a 2 ms poll), the simulator's step (a frame up to
// 10 ms after its epoch), and the campaign learning the reset instant once
// its write has returned, which a loaded host may hold back (14 ms seen).
constexpr double campaign_allowance_s = 0.002 + 0.010 + 0.100;

QString read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The values of key in the events of the report's JSON, in order: each
// reset's "ttff" and so on.
// The times to first fix the simulator drew, as it says each start on
// standard error ("warm start at GPS week 2345 tow 1234.500, TTFF 7.250 s"),
// once it has said count of them.
std::vector<double> drawn_ttffs(kestrin_test::SimProcess& sim, std::size_t count) {
    const QRegularExpression start(" start at GPS week \\d+ tow [\\d.]+, TTFF ([\\d.]+) s\\n");
    std::vector<double> ttffs;
    (void)QTest::qWaitFor(
        [&] {
            ttffs.clear();
            for (auto m = start.globalMatch(sim.err()); m.hasNext();) {
                ttffs.push_back(m.next().captured(1).toDouble());
            }
            return ttffs.size() >= count;
        },
        20000);
    return ttffs;
}

std::vector<double> event_values(const std::string& json, const std::string& key) {
    std::vector<double> out;
    const std::size_t events = json.find("\"events\":[");
    const std::size_t end = json.find(']', events);
    for (std::size_t at = json.find("{\"cause\":", events); at < end;
         at = json.find("{\"cause\":", at + 1)) {
        const std::size_t k = json.find("\"" + key + "\":", at);
        out.push_back(std::atof(json.c_str() + k + key.size() + 3));
    }
    return out;
}

TEST(TtffTie, ACampaignsRawCaptureGivesTheSameTtffsInTheReport) {
    for (const char* start : {"warm", "cold"}) {
        SCOPED_TRACE(start);
        kestrin_test::SimProcess sim({"--pty", "--speed", "10", "--seed", "5", "--ttff-cold",
                                      "10:25", "--ttff-warm", "3:12", "--mask2", "08", "--duration",
                                      "300"});
        const QString binary = sim.printed_path("binary");
        const QString nmea = sim.printed_path("nmea");
        ASSERT_FALSE(binary.isEmpty() || nmea.isEmpty()) << sim.err().toStdString();
        QTemporaryDir dir;
        const QString csv = dir.filePath("runs.csv"), raw = dir.filePath("uart2.bin");
        const int runs = 3;
        kestrin_test::ProgramProcess campaign(
            QString::fromUtf8(KESTRIN_TTFF_PATH),
            {"--nmea", nmea, "--binary", binary, "--start", start, "--runs", QString::number(runs),
             "--settle", "0.3", "--timeout", "10", "-o", csv, "--raw", raw});
        ASSERT_EQ(campaign.wait_exit(120000), 0) << campaign.err().toStdString();

        const QString json_path = dir.filePath("report.json");
        kestrin_test::ProgramProcess report(
            QString::fromUtf8(KESTRIN_REPORT_PATH),
            {raw, "-o", dir.filePath("report.html"), "--json", json_path});
        ASSERT_EQ(report.wait_exit(60000), 0) << report.err().toStdString();
        const std::string json = read_file(json_path).toStdString();

        const QStringList rows = read_file(csv).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(rows.size(), runs + 1);
        // The capture begins once the campaign has its ports: the
        // simulator's power-up (its settings report, then "No pos") is a
        // start the report counts too when the capture holds it; the
        // campaign's resets are the last ones.
        const auto ttff = event_values(json, "ttff");
        const auto at = event_values(json, "gps_seconds");
        std::vector<double> report_ttff, fixed_at;
        std::size_t k = 0;
        for (std::size_t at_event = json.find("{\"cause\":"); at_event != std::string::npos;
             at_event = json.find("{\"cause\":", at_event + 1), ++k) {
            const std::size_t close = json.find('}', at_event);
            if (json.substr(at_event, close - at_event).find("\"counted\":true") !=
                std::string::npos) {
                report_ttff.push_back(ttff[k]);
                fixed_at.push_back(at[k] + ttff[k]);
            }
        }
        ASSERT_GE(report_ttff.size(), static_cast<std::size_t>(runs)) << json.substr(0, 2000);
        ASSERT_LE(report_ttff.size(), static_cast<std::size_t>(runs) + 1) << json.substr(0, 2000);
        const std::size_t first = report_ttff.size() - static_cast<std::size_t>(runs);
        // The power-up, then one start per reset.
        const std::vector<double> drawn = drawn_ttffs(sim, static_cast<std::size_t>(runs) + 1);
        ASSERT_EQ(drawn.size(), static_cast<std::size_t>(runs) + 1) << sim.err().toStdString();
        for (int i = 1; i <= runs; ++i) {
            const QStringList f = rows[i].split(',');
            const std::size_t r = first + static_cast<std::size_t>(i - 1);
            ASSERT_GE(f.size(), 9) << rows[i].toStdString();
            ASSERT_EQ(f[4], "fixed") << rows[i].toStdString();
            const double campaign_ttff = f[3].toDouble() * sim_speed;  // simulated seconds
            // The report starts a reset at its first "No pos" frame, up to
            // one frame period after the reset itself: the simulator's drawn
            // time less up to a period. The campaign's host clock counts
            // from before the simulator read the reset, and a loaded host
            // adds to it, never takes away.
            const double drawn_ttff = drawn[static_cast<std::size_t>(i)];
            EXPECT_LE(report_ttff[r], drawn_ttff + 0.001) << rows[i].toStdString();
            EXPECT_GE(report_ttff[r], drawn_ttff - frame_period_s - 0.001) << rows[i].toStdString();
            EXPECT_GE(campaign_ttff, drawn_ttff - campaign_allowance_s * sim_speed)
                << rows[i].toStdString();
            EXPECT_LE(report_ttff[r], campaign_ttff + campaign_allowance_s * sim_speed);
            // Both end on the same frame: the first fix, by its GPS time of week.
            const double tow = std::fmod(fixed_at[r], 604800.0);
            EXPECT_NEAR(tow, f[8].toDouble(), 0.0011) << rows[i].toStdString();
        }
    }
}

// With the campaign's CSV (--campaign), the report times each reset from the
// moment the campaign sent it and gives the figures kestrin_ttff printed:
// mean, median, 95th percentile and maximum, each run's from the fix frame
// the report finds itself after the campaign's reset. Real time (speed 1):
// the CSV's host clock and the simulator's GPS time must keep in step.
TEST(TtffTie, WithItsCsvTheReportGivesTheCampaignsFigures) {
    kestrin_test::SimProcess sim({"--pty", "--speed", "1", "--seed", "7", "--ttff-cold", "2:4",
                                  "--ttff-warm", "2:4", "--mask2", "08", "--duration", "300"});
    const QString binary = sim.printed_path("binary");
    const QString nmea = sim.printed_path("nmea");
    ASSERT_FALSE(binary.isEmpty() || nmea.isEmpty()) << sim.err().toStdString();
    QTemporaryDir dir;
    const QString csv = dir.filePath("runs.csv"), raw = dir.filePath("uart2.bin");
    kestrin_test::ProgramProcess campaign(
        QString::fromUtf8(KESTRIN_TTFF_PATH),
        {"--nmea", nmea, "--binary", binary, "--start", "warm", "--runs", "4", "--settle", "0.3",
         "--timeout", "10", "-o", csv, "--raw", raw, "--json"});
    // 5: the campaign ran but a run failed; its figures still stand.
    const int status = campaign.wait_exit(120000);
    const std::string printed = campaign.out().toStdString();
    ASSERT_TRUE(status == 0 || status == 5) << campaign.err().toStdString() << printed;

    const QString json_path = dir.filePath("report.json");
    kestrin_test::ProgramProcess report(
        QString::fromUtf8(KESTRIN_REPORT_PATH),
        {raw, "--campaign", csv, "-o", dir.filePath("report.html"), "--json", json_path});
    ASSERT_EQ(report.wait_exit(60000), 0) << report.err().toStdString();
    const std::string json = read_file(json_path).toStdString();
    const std::string ttff = json.substr(json.find("\"ttff\":{"));
    const auto figure = [](const std::string& text, const std::string& key) {
        const std::size_t at = text.find("\"" + key + "\":");
        EXPECT_NE(at, std::string::npos) << key << " in " << text;
        // null (a rank that fell on a failure) reads as -1 on both sides.
        return at == std::string::npos || text.compare(at + key.size() + 3, 4, "null") == 0
                   ? -1.0
                   : std::atof(text.c_str() + at + key.size() + 3);
    };
    // The same resets, the same of them fixed.
    ASSERT_EQ(ttff.rfind("\"ttff\":{\"resets\":4,\"fixed\":" +
                             std::to_string(static_cast<int>(figure(printed, "fixed"))) +
                             ",\"interrupted\":0,\"timing\":\"campaign\",",
                         0),
              0u)
        << ttff.substr(0, 400) << "\n"
        << printed;
    const std::pair<const char*, const char*> pairs[] = {
        {"mean_s", "mean"}, {"median_s", "p50"}, {"p95_s", "p95"}, {"max_s", "max"}};
    // Both work the figures out of the same millisecond TTFFs (the CSV's);
    // kestrin_ttff shows them to the millisecond, halves away from zero, the
    // report with every digit.
    const auto to_ms = [](double s) { return std::round(s * 1000) / 1000; };
    for (const auto& [printed_key, report_key] : pairs) {
        EXPECT_EQ(figure(printed, printed_key), to_ms(figure(ttff, report_key)))
            << printed_key << "\n"
            << printed << "\n"
            << ttff.substr(0, 400);
    }
    // The report found each run's fix frame itself: the one the campaign names.
    EXPECT_EQ(json.find("\"campaign_fix_frame\":false"), std::string::npos) << json.substr(0, 2000);
    // Every run by its number, as the CSV has it.
    const QStringList rows = read_file(csv).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 5);
    const auto report_ttff = event_values(json, "ttff");
    ASSERT_EQ(report_ttff.size(), 4u);
    for (int i = 1; i <= 4; ++i) {
        const QStringList f = rows[i].split(',');
        if (f[4] != "fixed") {
            continue;  // a failed run's TTFF is null on both sides
        }
        EXPECT_NEAR(report_ttff[static_cast<std::size_t>(i - 1)], f[3].toDouble(), 0.0005)
            << rows[i].toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
