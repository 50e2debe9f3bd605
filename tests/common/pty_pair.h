#pragma once
// A pseudo-terminal owned by a test: the program under test opens the slave
// by its path like a serial port, the test plays the device on the master.
// Closing the master is how a test unplugs the device. The pair itself is
// the simulator's (common/pseudo_terminal.h); this adds Qt types and a send
// that waits while the line is full.
//
// On Windows (under Wine) the same class is a serial cable between two COM
// ports that the test runner made from Linux pseudo-terminals
// (tests/wine/wine_run.py): the program opens path(), the test plays the
// device on the other end.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <string>
#include <thread>

#ifdef _WIN32
#include "tests/common/com_cable.h"
#else
#include <fcntl.h>

#include "common/pseudo_terminal.h"
#endif

namespace kestrin_test {

#ifdef _WIN32
using PtyPair = ComCable;
#else
class PtyPair {
  public:
    PtyPair() {
        std::string error;
        if (pty_.create(error)) {
            path_ = QString::fromStdString(pty_.slave_path());
            // A program the test starts must not inherit the device end:
            // unplugging closes the last copy of it.
            ::fcntl(pty_.master_fd(), F_SETFD, FD_CLOEXEC);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return pty_.is_open(); }
    const QString& path() const { return path_; }
    // The device end (non-blocking), for a test that writes to it its own way;
    // -1 once unplugged.
    int master_fd() const { return pty_.master_fd(); }

    // Writes all bytes to the device end; false if the master is closed.
    bool send(const QByteArray& bytes) const {
        const char* data = bytes.constData();
        std::size_t left = static_cast<std::size_t>(bytes.size());
        while (pty_.is_open() && left > 0) {
            const std::size_t n = pty_.write_some(data, left);
            data += n;
            left -= n;
            if (n == 0) {
                std::this_thread::yield();  // the line is full: the program reads on
            }
        }
        return pty_.is_open();
    }

    // Takes what the line takes now, possibly nothing (non-blocking).
    std::size_t write_some(const char* data, std::size_t size) const {
        return pty_.write_some(data, size);
    }

    // What the program wrote to the device so far (non-blocking).
    QByteArray received() const {
        std::string out;
        pty_.read_available(out);
        return QByteArray::fromStdString(out);
    }

    void unplug() { pty_.hang_up(); }

  private:
    // The pair's reads and writes change no state a test can see.
    mutable kestrin::PseudoTerminal pty_;
    QString path_;
};
#endif

}  // namespace kestrin_test
