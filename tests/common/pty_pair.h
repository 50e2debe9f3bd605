#pragma once
// A pseudo-terminal owned by a test: the program under test opens the slave
// by its path like a serial port, the test plays the device on the master.
// Closing the master is how a test unplugs the device. The pair itself is
// the simulator's (common/pseudo_terminal.h); this adds Qt types and a send
// that waits while the line is full.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <string>
#include <thread>

#include "pseudo_terminal.h"

namespace kestrin_test {

class PtyPair {
  public:
    PtyPair() {
        std::string error;
        if (pty_.create(error)) {
            path_ = QString::fromStdString(pty_.slave_path());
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

}  // namespace kestrin_test
