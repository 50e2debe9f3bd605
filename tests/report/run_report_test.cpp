// The report's figures on runs whose content is known: captures made frame by
// frame with the simulator's encoder, and the same run read from its
// measurement log.
#include <gtest/gtest.h>

#include <cstdio>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoder/measurement_log.h"
#include "tests/report/sim_capture.h"
#include "tools/kestrin_decode/stream_decoder.h"
#include "tools/kestrin_report/report_assets.h"
#include "tools/kestrin_report/report_input.h"
#include "tools/kestrin_report/report_page.h"
#include "tools/kestrin_report/run_summary.h"
#include "tools/kestrin_report/run_timeline.h"
#include "tools/kestrin_sim/frame_encoder.h"

namespace {

using namespace kestrin::report;
using kestrin::sim::Fix;
using kestrin::sim::Frame;

// A moment in January 2025, which puts wn 300 into week 2348.
constexpr double jan_2025_unix = 1736121600.0;

struct Loaded {
    LoadEnd end = LoadEnd::ok;
    std::string error;
    RunData run;
    Timeline tl;
    std::vector<SummaryTable> summary;
    std::vector<double> t;  // the time of every position frame, as a visitor sees them
};

// A consumer of the frames beside the page: it sees each on the time line.
struct Times : FixVisitor {
    std::vector<double> t;
    void fix(double at, const kestrin::PositionFrame&) override { t.push_back(at); }
};

Loaded load(const std::string& bytes, std::optional<int> era = std::nullopt) {
    Loaded l;
    std::istringstream in(bytes);
    RunOptions options;
    options.reference_unix = jan_2025_unix;
    options.era = era;
    options.visitors = [] { return std::make_unique<Times>(); };
    l.end = load_run(in, l.run, l.error, std::nullopt, options);
    l.tl = l.run.tl;
    l.summary = summary_tables("run", l.run, l.tl, era.has_value());
    if (l.run.visitor) {
        l.t = static_cast<const Times&>(*l.run.visitor).t;
    }
    return l;
}

using kestrin_test::fix_at;

void append(std::string& s, const Frame& f) {
    s.append(f.begin(), f.end());
}

// Twenty ECEF_POS_VELOCITY_STATUS frames a second apart from TOW 1000, with
// no frame from 1010 to 1014; the frames at 1015 to 1017 hold no position,
// those at 1018 and 1019 a propagated one (PDOP 0). Between them: a settings
// report at the start, an error report 5 after the fourth frame, a changed
// settings report (antenna 3) after the twelfth and one repeating it, a frame
// failing its CRC, an abandoned length byte and three junk bytes.
std::string known_capture() {
    std::string s;
    append(s, kestrin::sim::encode_settings_report({'A', '0', '0', '1'}, 3, 4, 1, 1));
    for (int i = 0; i < 20; ++i) {
        const double tow = 1000 + (i < 10 ? i : i + 5);
        Fix f = fix_at(tow);
        if (i >= 10 && i < 13) {
            f.x = f.y = f.z = 0;
            f.pdop = 0;
        } else if (i >= 13) {
            f.pdop = 0;
        }
        append(s, kestrin::sim::encode_ecef_pos_velocity_status(f));
        if (i == 3) {
            append(s, kestrin::sim::encode_error_report(5));
        }
        if (i == 5) {
            Frame bad = kestrin::sim::encode_ecef_pos_velocity_status(fix_at(1005.5));
            bad.back() ^= 0x5A;
            append(s, bad);
            s += "\x70\x02\x01\x02\x03";
        }
        if (i == 11) {
            append(s, kestrin::sim::encode_settings_report({'A', '0', '0', '1'}, 3, 4, 1, 3));
            append(s, kestrin::sim::encode_settings_report({'A', '0', '0', '1'}, 3, 4, 1, 3));
        }
    }
    return s;
}

TEST(RunReport, SummaryOfAKnownCapture) {
    const Loaded l = load(known_capture());
    ASSERT_EQ(l.end, LoadEnd::ok) << l.error;
    const auto& s = l.summary;
    EXPECT_EQ(summary_value(s, "Position frames", "ECEF_POS_VELOCITY_STATUS"), "20");
    EXPECT_EQ(summary_value(s, "Position frames", "LLH_POS"), "0");
    EXPECT_EQ(summary_value(s, "Run", "Start"),
              "GPS week 2348, TOW 1000.000 s (2025-01-05 00:16:22 UTC)");
    EXPECT_EQ(summary_value(s, "Run", "End"),
              "GPS week 2348, TOW 1024.000 s (2025-01-05 00:16:46 UTC)");
    EXPECT_EQ(summary_value(s, "Run", "Duration"), "24.0 s");
    EXPECT_EQ(summary_value(s, "Run", "Frame period"), "1.0 s");
    EXPECT_EQ(summary_value(s, "Time without a position", "No pos"), "3");
    EXPECT_EQ(summary_value(s, "Time without a position", "No pos", 2), "3.0 s");
    EXPECT_EQ(summary_value(s, "Time without a position", "Propag pos"), "7");

    // One gap: the frame at 1009 is followed by the one at 1015.
    EXPECT_EQ(l.tl.gap_count, 1u);
    EXPECT_EQ(summary_value(s, "Gaps", "gap", 3), "6.0 s");
    EXPECT_NE(summary_value(s, "Gaps", "gap", 1).find("TOW 1009.000 s"), std::string::npos);

    // Settings: the first report and the change of antenna, not the repeat.
    ASSERT_EQ(s[5].title, "Settings reports");
    ASSERT_EQ(s[5].rows.size(), 2u);
    EXPECT_EQ(s[5].rows[0][0], "before the first position frame");
    EXPECT_EQ(s[5].rows[0][3], "4 - ECEF Position & Velocity & Status");
    EXPECT_EQ(s[5].rows[0][5], "Antenna Voltage: ON,  LNA 1");
    EXPECT_NE(s[5].rows[1][0].find("TOW 1016.000 s"), std::string::npos);
    EXPECT_EQ(s[5].rows[1][5], "Antenna Voltage: ON,  LNA 2");
    EXPECT_EQ(s[5].notes[0],
              "Settings reports: 3, 2 of them with a change (listed, the first included)");

    ASSERT_EQ(s[6].title, "Error reports");
    ASSERT_EQ(s[6].rows.size(), 1u);
    EXPECT_NE(s[6].rows[0][0].find("TOW 1003.000 s"), std::string::npos);
    EXPECT_EQ(s[6].rows[0][1], "5");
    EXPECT_EQ(s[6].rows[0][2], "MRAM_ERROR");
    EXPECT_EQ(summary_value(s, "Frame reader", "frames failing the CRC"), "1");
    EXPECT_EQ(summary_value(s, "Frame reader", "length bytes 0-2 dropped"), "1");
    EXPECT_EQ(summary_value(s, "Frame reader", "bytes skipped while seeking sync"), "3");
}

// The frame reader's counts are those kestrin_decode --stats prints for the
// same bytes.
TEST(RunReport, FrameReaderCountsMatchTheDecoder) {
    std::string bytes = known_capture();
    bytes += "\x70\x43\x01";  // an unfinished frame at the end
    const Loaded l = load(bytes);
    kestrin::StreamDecoder decoder(kestrin::OutputMode::records, [](const std::string&) {});
    decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto lines =
        kestrin::stats_lines(decoder.stats(), kestrin::unfinished_bytes(decoder.state()));
    const SummaryTable& t = l.summary[7];
    ASSERT_EQ(t.title, "Frame reader");
    ASSERT_EQ(t.rows.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(t.rows[i][0] + ": " + t.rows[i][1], lines[i]);
    }
    EXPECT_EQ(summary_value(l.summary, "Frame reader", "bytes of an unfinished frame at the end"),
              "3");
}

// The segment of the page's data for one plot, by its id.
std::string plot_data(const std::string& html, const std::string& id) {
    const std::size_t from = html.find("{\"id\":\"" + id + "\"");
    const std::size_t to = html.find("]}", from);
    return from == std::string::npos ? "" : html.substr(from, to - from);
}

// A simulated run of 40 minutes with 10 minutes missing, as a capture and as
// the decoder's log of it, gives the same figures and the same plots (but the
// temperature, which the log keeps in whole degrees, and the height, which
// comes from positions the log keeps to the millimetre, not 1/256 m).
TEST(RunReport, CaptureAndLogOfTheSameRunAgree) {
    using kestrin_test::sim_t0;
    using kestrin_test::simulated_capture;
    const std::string capture =
        simulated_capture(1200) + simulated_capture(1200, {}, sim_t0 + 1800);
    const Loaded c = load(capture);
    const Loaded l = load(kestrin_test::records_of(capture));
    ASSERT_EQ(c.end, LoadEnd::ok) << c.error;
    ASSERT_EQ(l.end, LoadEnd::ok) << l.error;
    EXPECT_EQ(l.run.kind, InputKind::log);
    EXPECT_EQ(c.run.positions, 2402u);
    EXPECT_EQ(c.t.size(), 2402u);
    EXPECT_EQ(l.t, c.t);
    for (const char* table :
         {"Position frames", "Time without a position", "Gaps", "Time anomalies"}) {
        const auto find = [table](const std::vector<SummaryTable>& s) {
            for (const SummaryTable& t : s) {
                if (t.title == table) {
                    return t;
                }
            }
            return SummaryTable{};
        };
        EXPECT_EQ(find(c.summary).rows, find(l.summary).rows) << table;
        EXPECT_EQ(find(c.summary).notes, find(l.summary).notes) << table;
    }
    EXPECT_EQ(summary_value(c.summary, "Gaps", "gap", 3), "10 min 00 s");
    for (const char* row : {"Start", "End", "Duration", "Frame period", "Week era"}) {
        EXPECT_EQ(summary_value(c.summary, "Run", row), summary_value(l.summary, "Run", row))
            << row;
    }

    const Page pc = render_page("run", c.run, c.tl, c.summary);
    const Page pl = render_page("run", l.run, l.tl, l.summary);
    EXPECT_EQ(pc.titles, pl.titles);
    EXPECT_TRUE(pc.left_out.empty());
    EXPECT_EQ(pc.plots, 8);
    for (int i = 1; i <= 7; ++i) {
        const std::string id = "plot" + std::to_string(i);
        const std::string a = plot_data(pc.html, id);
        ASSERT_FALSE(a.empty()) << id;
        if (a.find("Temperature") == std::string::npos && a.find("Height") == std::string::npos) {
            EXPECT_TRUE(a == plot_data(pl.html, id)) << id;
        }
    }
    const auto heat = [](const std::string& h) { return h.substr(h.find("\"heat\":{")); };
    EXPECT_TRUE(heat(pc.html) == heat(pl.html));
}

TEST(RunReport, CaptureWithoutPositionFramesSaysSo) {
    std::string s;
    append(s, kestrin::sim::encode_settings_report({'K', '0', '4', '2'}, 1, 0, 5, 0));
    append(s, kestrin::sim::encode_error_report(2));
    const Loaded l = load(s);
    ASSERT_EQ(l.end, LoadEnd::ok) << l.error;
    EXPECT_EQ(summary_value(l.summary, "Position frames", "Total"), "0");
    EXPECT_EQ(l.summary[0].notes.at(0),
              "The input holds no position frame: the run has no time span.");
    EXPECT_EQ(l.summary[3].rows.at(0).at(2), "FRONT_END_ERROR");
    const Page p = render_page("run", l.run, l.tl, l.summary);
    EXPECT_EQ(p.plots, 0);
    ASSERT_EQ(p.left_out.size(), 1u);
    EXPECT_NE(p.html.find("All plots: left out, the input holds no position frame."),
              std::string::npos);
}

// Only ECEF_POS_VELOCITY_STATUS frames carry channels and the supply voltage
// and temperature; LLH_POS carries neither velocity, GDOP nor current.
TEST(RunReport, PlotsTheInputCannotFillAreLeftOutWithTheReason) {
    kestrin::sim::SimConfig config;
    config.start.message = 1;
    const Loaded l = load(kestrin_test::records_of(kestrin_test::simulated_capture(300, config)));
    ASSERT_EQ(l.end, LoadEnd::ok) << l.error;
    const Page p = render_page("run", l.run, l.tl, l.summary);
    const std::vector<std::string> shown = {"Position state and satellites used", "PDOP and GDOP",
                                            "Height above the WGS-84 ellipsoid and speed",
                                            "Ground track"};
    EXPECT_EQ(p.titles, shown);
    std::vector<std::string> left;
    for (const LeftOut& o : p.left_out) {
        left.push_back(o.plot);
    }
    const std::vector<std::string> expected = {
        "GDOP",           "C/N0 per satellite", "Tracked channels and mean C/N0",
        "Supply current", "Supply voltage",     "Temperature",
        "Speed"};
    EXPECT_EQ(left, expected);
    EXPECT_NE(p.html.find("Supply voltage: left out, the input has no ECEF_POS_VELOCITY_STATUS "
                          "frames."),
              std::string::npos);
}

// The page carries everything itself: no address to load from, and the
// dygraphs library inline.
TEST(RunReport, PageIsSelfContained) {
    const Loaded l = load(kestrin_test::simulated_capture(120));
    const Page p = render_page("a <b> & \"c\"\n.bin", l.run, l.tl, l.summary);
    std::string own = p.html;  // the page without the library
    const std::size_t lib = own.find(dygraph_script());
    ASSERT_NE(lib, std::string::npos);
    own.erase(lib, dygraph_script().size());
    for (const char* remote :
         {" src=", " href=", "<link", "url(", "@import", "fetch(", "XMLHttpRequest"}) {
        EXPECT_EQ(own.find(remote), std::string::npos) << remote;
    }
    EXPECT_NE(p.html.find(dygraph_style()), std::string::npos);
    EXPECT_NE(p.html.find("a &lt;b&gt; &amp; &quot;c&quot;\\x0A.bin"), std::string::npos);
    EXPECT_EQ(own.find("<b>"), std::string::npos);
}

TEST(RunReport, BrokenLogLinesAreListedAndSkipped) {
    const std::string log = kestrin_test::records_of(kestrin_test::simulated_capture(10));
    std::string broken = log.substr(0, log.find('\n') + 1) + "garbage\n\n" +
                         log.substr(log.find('\n') + 1, 40) + "\r\n" +
                         log.substr(log.find('\n') + 1);
    const Loaded l = load(broken);
    ASSERT_EQ(l.end, LoadEnd::ok) << l.error;
    EXPECT_EQ(l.run.positions, 11u);
    ASSERT_EQ(l.run.broken.size(), 2u);
    EXPECT_EQ(l.run.broken[0].line, 2u);
    EXPECT_EQ(l.run.broken[1].line, 4u);
    EXPECT_EQ(summary_value(l.summary, "Broken lines", "2"),
              "has 1 values; a measurement record has 10, 15 or 77");
}

TEST(RunReport, InputsThatAreNeitherCaptureNorLog) {
    struct Case {
        std::string bytes;
        LoadEnd end;
        std::string error;
    };
    std::string noise;
    for (int i = 0; i < 5000; ++i) {
        noise += static_cast<char>((i * 7919) % 251 == 0x70 ? 0x71 : (i * 7919) % 251);
    }
    const Case cases[] = {
        {"", LoadEnd::empty, "is empty"},
        {"\n \n\r\n", LoadEnd::empty, "holds only blank lines"},
        {"time,value\n1,2\n", LoadEnd::not_recognised,
         "is neither a capture nor a measurement log: no line is a record (line 1: has 2 values"},
        {noise, LoadEnd::not_recognised,
         "is neither a capture nor a measurement log: no good frame in 5000 bytes"},
        // A frame of a length no kind uses is not enough to take it for a capture.
        {std::string("\x70\x05\x00\x00\xF2", 5), LoadEnd::not_recognised,
         "no good frame in 5 bytes"},
    };
    for (const Case& c : cases) {
        const Loaded l = load(c.bytes);
        EXPECT_EQ(l.end, c.end) << c.error;
        EXPECT_NE(l.error.find(c.error), std::string::npos) << l.error << " / " << c.error;
    }
}

// A page and a log read under a decimal-comma locale are the same as under
// "C". Runs where such a locale is installed.
TEST(RunReport, SameUnderADecimalCommaLocale) {
    const std::string capture = kestrin_test::simulated_capture(300);
    const std::string log = kestrin_test::records_of(capture);
    const auto page = [](const std::string& bytes) {
        const Loaded l = load(bytes);
        return render_page("run", l.run, l.tl, l.summary).html;
    };
    const std::string in_c[] = {page(capture), page(log)};
    // std::locale::global also sets the C library's locale, which printf and
    // strtod follow.
    std::string chosen;
    std::locale saved;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        try {
            saved = std::locale::global(std::locale(name));
            chosen = name;
            break;
        } catch (const std::runtime_error&) {
        }
    }
    if (chosen.empty()) {
        GTEST_SKIP() << "no decimal-comma locale installed";
    }
    char probe[8];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string in_comma[] = {page(capture), page(log)};
    std::locale::global(saved);
    ASSERT_STREQ(probe, "1,5") << chosen << " did not switch the decimal point";
    EXPECT_TRUE(in_c[0] == in_comma[0]) << chosen;
    EXPECT_TRUE(in_c[1] == in_comma[1]) << chosen;
    EXPECT_NE(in_c[0].find("<td>1.0 s</td>"), std::string::npos);
}

}  // namespace
