// "Open COM", frames arriving on a pseudo-terminal, an unplugged device and
// closing the window.
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <cstdint>

#include "tests/common/poll_runs.h"
#include "tests/decoder_window/window_fixture.h"

namespace kestrin_test {
namespace {

// Drives the window through pseudo-terminals: a test opens one end as the COM port, sends bytes
// into the other and checks what the labels, chart, log file and console make of them. The window
// takes bytes in on its poll timer, so after each send a test has to wait for a text or a byte
// count before it compares anything. Once the awaited text is there, the other labels are read at
// once. Further tests cover switching ports, an unplugged device and the order in which closing
// the window shuts link and log.
const QString missing_port = QStringLiteral("/dev/kestrin-no-such-port");

class Serial : public DecoderWindowTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok() && other.ok());
        // The missing port is listed too, so that it can be chosen like a real one and fail on
        // opening.
        make_window({pty.path(), other.path(), missing_port});
    }
    PtyPair pty;
    PtyPair other;
};

TEST_F(Serial, OpenComOpensClosesFirstAndReportsFailure) {
    std::size_t mark = console.size();
    open(pty.path());
    // Exactly two lines: a successful open adds no message of its own and shows in the status
    // label instead.
    EXPECT_EQ(console_since(mark),
              (std::vector<std::string>{"open COM", pty.path().toStdString()}));
    EXPECT_EQ(text("com_status_lb"), "Open");
    EXPECT_TRUE(window->ser().is_open());

    // Half a frame, then "Open COM" on the same port: the link stays open,
    // the frame reader keeps its state.
    ASSERT_TRUE(pty.send(llh_frame.left(5)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->cs().message.size() == 5; }, 10000));
    mark = console.size();
    open(pty.path());
    EXPECT_EQ(console_since(mark),
              (std::vector<std::string>{"open COM", pty.path().toStdString()}));
    EXPECT_EQ(text("com_status_lb"), "Open");
    // The five bytes are still held, so choosing the open port again has not started the frame
    // reader afresh.
    EXPECT_EQ(window->cs().message.size(), 5u);
    EXPECT_EQ(window->cs().s, 2);

    // A port that cannot be opened: the old one is closed first, none is open.
    mark = console.size();
    open(missing_port);
    EXPECT_EQ(console_since(mark),
              (std::vector<std::string>{"open COM", missing_port.toStdString(), "COM not select"}));
    EXPECT_EQ(text("com_status_lb"), "---");
    EXPECT_FALSE(window->ser().is_open());
    // A second link on the same device shows that the window has really released it, which
    // is_open() alone would not prove. It is closed again before the test goes on.
    kestrin::SerialLink probe;
    probe.set_port(pty.path());
    EXPECT_TRUE(probe.open()) << "the first port was left open";
    probe.close();

    // Open on another port after a failure.
    open(other.path());
    EXPECT_EQ(text("com_status_lb"), "Open");
}

TEST_F(Serial, FramesReachTheLabelsChartAndLogMessage) {
    open(pty.path());
    ASSERT_TRUE(pty.send(settings_a001));
    ASSERT_TRUE(shows("sn_lb", "Serial Number:      SNA001,  Model: 3 - Flight Model"));
    EXPECT_EQ(text("message_lb"),
              "Uart2 Message:    4 - ECEF Position & Velocity & Status, Period: 1 s");
    EXPECT_EQ(text("antenna_lb"), "Antenna Voltage: ON,  LNA 1");
    EXPECT_EQ(text("log_lb"), "") << "a settings report makes no record";

    // Error reports 5, 6, 1: newest on top.
    ASSERT_TRUE(pty.send(frame(hex("05")) + frame(hex("06")) + frame(hex("01"))));
    ASSERT_TRUE(shows("error1_lb", "1: RTOS_ERROR"));
    EXPECT_EQ(text("error2_lb"), "6: SPEED_LIMIT_ERROR");
    EXPECT_EQ(text("error3_lb"), "5: MRAM_ERROR");

    // A frame split over several polls, with junk before it: its first part
    // taken by the window (the count says so) shows nothing yet.
    const std::uint64_t fed = window->bytes_fed();
    ASSERT_TRUE(pty.send(hex("00 FF") + llh_frame.left(10)));
    // Two junk bytes and ten of the frame make 12. The rest follows in a second send, so the
    // reader has to keep its part of the frame between polls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->bytes_fed() == fed + 12; }, 10000));
    EXPECT_EQ(text("d_wn_lb"), "Week Numbe: ");
    ASSERT_TRUE(pty.send(llh_frame.mid(10)));
    ASSERT_TRUE(shows("log_lb", QString::fromStdString(llh_record)));
    // This frame carries latitude, longitude and height but no x, so the x label still has its
    // starting text.
    const std::pair<const char*, const char*> llh_texts[] = {
        {"d_wn_lb", "Week Numbe: 300"},
        {"d_tow_lb", "Time of Week:  345600.000000000 s"},
        {"d_lat_lb", "lat:     50.00000000 deg"},
        {"d_lon_lb", "lon:    -14.50000000 deg"},
        {"d_h_lb", "h:    300.2500000 m"},
        {"d_pdop_lb", "PDOP: 1.5"},
        {"d_poss_lb", "PVT Stat: Verif GPS pos"},
        {"d_pvtsat_lb", "PVT Sat: 7"},
        {"d_apowered_lb", "Ant current:  Yes"},
        {"d_propagt_lb", "Propag. time: <150"},
        {"d_x_lb", "x: "},
    };
    for (const auto& [name, want] : llh_texts) {
        EXPECT_EQ(text(name), want) << name;
        // The texts are now longer than the starting ones, so the labels must have grown with
        // them.
        EXPECT_GE(label(name)->width(), label(name)->sizeHint().width()) << name << " cut";
    }

    ASSERT_TRUE(pty.send(status_frame));
    ASSERT_TRUE(shows("log_lb", QString::fromStdString(status_record)));
    // The status frame brings x, y and z but no latitude; the latitude label keeps the value from
    // the frame before.
    const std::pair<const char*, const char*> status_texts[] = {
        {"d_x_lb", "x:    3980000.500 m"},
        {"d_vx_lb", "vx:     -1.500 m/s"},
        {"d_gdop_lb", "GDOP: 2.5"},
        {"d_current_lb", "Supply Current: 120 mA"},
        {"d_voltage_lb", "Supply Voltage: 3.3 V"},
        {"d_temp_lb", "Temperature: -3.5 C"},
        {"d_lat_lb", "lat:     50.00000000 deg"},
    };
    for (const auto& [name, want] : status_texts) {
        EXPECT_EQ(text(name), want) << name;
    }

    struct Bar {
        int ch;
        int height;
        QColor colour;
        const char* prn;
        const char* cn0;
    };
    // The colour follows the two flags: yellow for pvt alone, cyan for verif alone, green for both
    // and the starting blue for neither. The height is the C/N0 value in pixels.
    const Bar bars[] = {
        {0, 45, QColor(255, 255, 0), "31", "45"},  // pvt
        {1, 0, QColor(0, 255, 0), "5", "0"},       // pvt and verif
        {2, 40, QColor(0, 255, 255), "12", "40"},  // verif
        {14, 0, QColor(0, 0, 255), "0", "0"},
    };
    for (const Bar& b : bars) {
        const auto i = static_cast<std::size_t>(b.ch);
        const QGraphicsRectItem* bar = window->rxch()[i];
        // Bars grow upwards from y 70: a C/N0 of 45 puts the top at 25 and leaves the bottom where
        // it was.
        EXPECT_EQ(bar->rect(), QRectF(50 + 30 * b.ch, 70 - b.height, 25, b.height)) << b.ch;
        EXPECT_EQ(bar->brush().color(), b.colour) << b.ch;
        EXPECT_EQ(window->prn()[i]->text(), b.prn) << b.ch;
        EXPECT_EQ(window->cn0()[i]->text(), b.cn0) << b.ch;
        // The item was empty at the start and now has digits in it, so it has to be centred anew
        // to stay in the middle of its bar.
        const QPointF centre = window->cn0()[i]->sceneBoundingRect().center();
        EXPECT_NEAR(centre.x(), 62.5 + 30 * b.ch, 0.01) << b.ch;
        EXPECT_NEAR(centre.y(), 90, 0.01) << b.ch;
    }
}

TEST_F(Serial, ReceiverTextIsNeverMarkup) {
    open(pty.path());
    ASSERT_TRUE(pty.send(frame(hex("3C 62 3E 31 09 07 00 00 00"))));  // serial "<b>1"
    // The tag has to appear as typed; read as markup it would vanish and turn the 1 bold. Model 9
    // and message 7 are shown as bare numbers, without the description that known values get.
    ASSERT_TRUE(shows("sn_lb", "Serial Number:      SN<b>1,  Model: 9"));
    EXPECT_EQ(label("sn_lb")->textFormat(), Qt::PlainText);
    EXPECT_EQ(text("message_lb"), "Uart2 Message:    7, Perion: 0 s");
}

TEST_F(Serial, UnpluggedDeviceClosesTheLinkAndPollingGoesOn) {
    open(pty.path());
    std::size_t mark = console.size();
    // Made before the device goes away, so that it can count runs of the poll timer after the
    // failure.
    PollRuns polls(window->poll_timer());
    pty.unplug();
    ASSERT_TRUE(shows("com_status_lb", "---"));
    EXPECT_FALSE(window->ser().is_open());
    // The closed link reports nothing more; the window's polls go on, and
    // any second report of theirs would come within the next two.
    ASSERT_TRUE(polls.wait_two_more());
    const std::vector<std::string> lines = console_since(mark);
    // A link that stayed open would fail again at the next poll and add a second line.
    ASSERT_EQ(lines.size(), 1u);
    const std::string said =
        "COM failed: " + pty.path().toStdString() + ": device disconnected or not responding: ";
    // rfind with position 0 tests for a prefix. The system's own words for the error follow it and
    // may differ, so the next check just asks that there are some.
    EXPECT_EQ(lines[0].rfind(said, 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), said.size()) << "names the error";

    // The same window has to take frames from another port afterwards, without being rebuilt.
    open(other.path());
    EXPECT_EQ(text("com_status_lb"), "Open");
    ASSERT_TRUE(other.send(llh_frame));
    EXPECT_TRUE(shows("log_lb", QString::fromStdString(llh_record)));
}

TEST_F(Serial, ClosingTheWindowClosesLinkThenLog) {
    QTemporaryDir dir;
    log_path = dir.filePath("closing.csv");
    open(pty.path());
    button("log_bt")->click();
    ASSERT_TRUE(window->logf().f());
    ASSERT_TRUE(pty.send(llh_frame));
    ASSERT_TRUE(shows("log_lb", QString::fromStdString(llh_record)))
        << text("log_lb").toStdString();

    // Both link and log are closed once close() returns, so their order can be seen just at the
    // moment the line is printed. The callback notes there whether the log is still open.
    bool log_open_at_com_closed = false;
    on_line = [&](const std::string& line) {
        if (line == "COM closed") {
            log_open_at_com_closed = window->logf().f();
        }
    };
    const std::size_t mark = console.size();
    // Shown first, so that being invisible at the end is the result of the close.
    window->show();
    window->close();  // the window manager's close request
    EXPECT_EQ(console_since(mark), (std::vector<std::string>{"COM closed"}));
    EXPECT_TRUE(log_open_at_com_closed) << "the log is closed after the link";
    EXPECT_FALSE(window->ser().is_open());
    EXPECT_FALSE(window->logf().f());
    EXPECT_FALSE(window->isVisible());

    QFile file(log_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The last record is in the file whole, with its line end, before the window is destroyed.
    EXPECT_EQ(file.readAll().toStdString(), llh_record + eol);
    kestrin::SerialLink probe;
    probe.set_port(pty.path());
    EXPECT_TRUE(probe.open());
}

TEST_F(Serial, ClosingWithoutOpenLinkPrintsNothing) {
    const std::size_t mark = console.size();
    // Calls the closing step directly with no port opened: "COM closed" belongs to a link that was
    // open.
    window->on_closing();
    EXPECT_TRUE(console_since(mark).empty());
}

}  // namespace
}  // namespace kestrin_test
