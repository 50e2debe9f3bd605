// The device pulled out in the middle of a frame or a line, then plugged
// back (a new device, "Open COM" again): both programs carry on.
#include <QFile>
#include <QLineEdit>

#include "tests/common/poll_runs.h"
#include "tests/common/pty_pair.h"
#include "tests/decoder_window/window_fixture.h"
#include "tests/fault/configurator_rig.h"

namespace kestrin_test {
namespace {

class DecoderUnplug : public DecoderWindowTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(first.ok() && second.ok());
        make_window({first.path(), second.path()});
    }
    PtyPair first;
    PtyPair second;  // the device plugged back in
};

TEST_F(DecoderUnplug, MidFrameThenPluggedBackDecodesAgain) {
    open(first.path());
    ASSERT_TRUE(first.send(llh_frame));
    ASSERT_TRUE(shows("log_lb", QString::fromStdString(llh_record)));
    ASSERT_TRUE(first.send(status_frame.left(30)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->cs().message.size() == 30; }, 10000));

    first.unplug();
    ASSERT_TRUE(shows("com_status_lb", "---"));
    EXPECT_FALSE(window->ser().is_open());

    open(second.path());
    ASSERT_EQ(text("com_status_lb"), "Open");
    // The cut frame goes on collecting from the new device and fails its
    // CRC; the frame after it is decoded.
    ASSERT_TRUE(second.send(status_frame + status_frame));
    EXPECT_TRUE(shows("log_lb", QString::fromStdString(status_record)));
    EXPECT_EQ(text("d_temp_lb"), "Temperature: -3.5 C");
    EXPECT_EQ(window->cs().s, 0) << "back to seeking a sync byte";
}

// A failed log write earlier in the run (disk full) must not become the
// reason given for a device pulled later.
TEST_F(DecoderUnplug, ReasonComesFromTheLinkNotFromAnEarlierLogFailure) {
    if (!QFile::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full";
    }
    open(first.path());
    log_path = "/dev/full";
    button("log_bt")->click();
    ASSERT_TRUE(first.send(llh_frame));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button("log_bt")->text() == "Log Data"; }, 10000));
    const std::size_t mark = console.size();
    PollRuns polls(window->poll_timer());
    first.unplug();
    ASSERT_TRUE(shows("com_status_lb", "---"));
    // Any second report would come within the window's next two polls.
    ASSERT_TRUE(polls.wait_two_more());
    const std::vector<std::string> lines = console_since(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("COM failed: " + first.path().toStdString() +
                                 ": device disconnected or not responding",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[0].find("No space left on device"), std::string::npos) << lines[0];
}

TEST(ConfiguratorUnplug, MidLineThenPluggedBackListensAndSendsAgain) {
    PtyPair first;
    PtyPair second;
    ASSERT_TRUE(first.ok() && second.ok());
    ConfiguratorRig rig({first.path(), second.path()});
    rig.open(first.path());
    ASSERT_TRUE(rig.window.link().is_open());
    ASSERT_TRUE(first.send("$GPRXI,abc*18\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.status_text() == "abc\n"; }, 10000));

    const std::size_t mark = rig.console.size();
    PollRuns polls(rig.window.poll_timer());
    ASSERT_TRUE(first.send("$GPRXE,cut off"));
    first.unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.window.link().is_open(); }, 10000));
    EXPECT_EQ(rig.com_status(), "---");
    // Polls with the link closed, before "Open COM" clears the failure: a
    // second report of it would come within these two.
    ASSERT_TRUE(polls.wait_two_more());

    rig.open(second.path());
    ASSERT_TRUE(rig.window.link().is_open());
    EXPECT_EQ(rig.com_status(), "Open");
    ASSERT_TRUE(second.send("$GPRXL,*7D\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.status_text() == "abc\n\n"; }, 10000))
        << "the cut line never reaches the status area: " << rig.status_text().toStdString();

    rig.get<QPushButton>("send_antenna_bt")->click();
    QByteArray got;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            got += second.received();
            return got.size() >= 19;
        },
        2000));
    EXPECT_EQ(got, "$PSRXS,ANT,1,1*2D\r\n");

    // One failure line for the pulled device; the new device's line is
    // echoed whole.
    const std::vector<std::string> lines(rig.console.begin() + static_cast<std::ptrdiff_t>(mark),
                                         rig.console.end());
    const std::string failure =
        "COM failed: " + first.path().toStdString() + ": device disconnected or not responding";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(failure, 0) == 0; }),
              1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "$GPRXL,*7D"), lines.end());
}

}  // namespace
}  // namespace kestrin_test
