#pragma once
// A line the program's port cannot write to, as a device that does not read
// (or holds the line by flow control) leaves it: the test fills the
// program's direction of its pseudo-terminal. Linux only: the cable under
// Wine carries every byte at once, so a program's end never fills up there.
namespace kestrin_test {

// The reason a test that needs a full line gives where it cannot have one.
constexpr const char* full_line_skip =
    "needs a line the device end does not read: a Linux pseudo-terminal the test fills";

}  // namespace kestrin_test

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QTest>
#include <cerrno>

#include "tests/common/pty_pair.h"

namespace kestrin_test {

// Fills the program's direction of the line, as a device that does not read
// leaves it: nothing more can be written until the device reads. Gives the
// number of bytes written, 0 on failure.
inline qint64 fill_line_to_device(const PtyPair& pty) {
    const int fd =
        ::open(pty.path().toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    const QByteArray block(1024, 'x');
    qint64 total = 0;
    bool full = true;
    // The line moves bytes on to the device end on its own time, which can
    // make room again: full means a round after a pause takes nothing.
    for (qint64 round = 1; round > 0 && full;) {
        round = 0;
        ssize_t n = 0;
        while ((n = ::write(fd, block.constData(), static_cast<size_t>(block.size()))) > 0) {
            round += n;
        }
        full = n < 0 && errno == EAGAIN;
        total += round;
        QTest::qWait(50);
    }
    ::close(fd);
    return full ? total : 0;
}

// Reads the program's direction of the line to its last byte, once the
// program has ended: a marker the test writes on the program's end comes out
// after every byte written there before it, the line keeping their order, so
// nothing can still be on its way when the marker is read. `ahead` is what
// came before the marker; false if the marker did not come out within ms.
inline bool read_line_to_device_to_end(const PtyPair& pty, QByteArray& ahead, int ms = 10000) {
    const int fd =
        ::open(pty.path().toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const QByteArray marker = "<end of the line>";
    qsizetype written = 0;
    QByteArray got;
    // Written as the line makes room: it may still be full.
    const bool came = QTest::qWaitFor(
        [&] {
            got += pty.received();
            if (written < marker.size()) {
                const ssize_t n = ::write(fd, marker.constData() + written,
                                          static_cast<size_t>(marker.size() - written));
                written += n > 0 ? n : 0;
            }
            return got.endsWith(marker);
        },
        ms);
    ::close(fd);
    ahead = came ? got.chopped(marker.size()) : got;
    return came;
}

}  // namespace kestrin_test
#endif
