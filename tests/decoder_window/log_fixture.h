#pragma once
// The decoder window open on a pseudo-terminal, for the tests of its log:
// the log button, a folder for log files, and frames fed through the port.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>

#include "tests/common/pty_pair.h"
#include "tests/decoder_window/window_fixture.h"

namespace kestrin_test {

class LogWindowTest : public DecoderWindowTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok() && dir.isValid());
        make_window({pty.path()});
        open(pty.path());
        ASSERT_EQ(text("com_status_lb"), "Open");
    }

    void press() { button("log_bt")->click(); }
    QString caption() const { return button("log_bt")->text(); }

    // Sends a frame and waits until the window has taken all of it.
    void receive(const QByteArray& f) {
        const std::uint64_t before = window->bytes_fed();
        ASSERT_TRUE(pty.send(f));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->bytes_fed() >= before + static_cast<std::uint64_t>(f.size()); },
            2000));
    }

    PtyPair pty;
    QTemporaryDir dir;
};

}  // namespace kestrin_test
