#pragma once
// A pseudo-terminal owned by a test: the program under test opens the slave
// by its path like a serial port, the test plays the device on the master.
// Closing the master is how a test unplugs the device.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <string>

namespace kestrin_test {

class PtyPair {
  public:
    PtyPair() {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            master_ = slave_ = -1;
            return;
        }
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        path_ = QString::fromLocal8Bit(name);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        unplug();
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    const QString& path() const { return path_; }
    // The device end (non-blocking), for a test that writes to it its own way;
    // -1 once unplugged.
    int master_fd() const { return master_; }

    // Writes all bytes to the device end; false if the master is closed.
    bool send(const QByteArray& bytes) const {
        qsizetype done = 0;
        while (master_ >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.constData() + done,
                                      static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            if (n > 0) {
                done += n;
            }
        }
        return master_ >= 0;
    }

    // What the program wrote to the device so far (non-blocking).
    QByteArray received() const {
        QByteArray out;
        char buf[256];
        ssize_t n = 0;
        while (master_ >= 0 && (n = ::read(master_, buf, sizeof buf)) > 0) {
            out.append(buf, static_cast<qsizetype>(n));
        }
        return out;
    }

    void unplug() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

}  // namespace kestrin_test
