/*
 * Puts two kinds of byte line behind one interface: a serial link opened by name, which takes
 * writes directly, and a new pseudo-terminal, whose output waits in a buffer until the line
 * accepts it. The factory functions build a port, open it and pass ownership to the caller; one
 * that fails to open is destroyed there, with the reason left in error. The pseudo-terminal port
 * needs repeated service() calls, since one write may leave bytes waiting.
 */
#include "tools/kestrin_sim/sim_port.h"

#include "common/pseudo_terminal.h"
#include "common/serial_link.h"

namespace kestrin::sim {

namespace {

class SerialPort : public SimPort {
  public:
    bool open(const QString& name, QString& error) {
        if (!link_.open_receiver(name)) {
            error = link_.error_string();
            return false;
        }
        return true;
    }
    QByteArray read() override { return link_.read(read_chunk); }
    void write(const QByteArray& bytes) override {
        if (!bytes.isEmpty()) {
            link_.write(bytes);
        }
    }
    bool failed() const override { return link_.failed(); }
    QString error() const override { return link_.error_string(); }

  private:
    static constexpr qint64 read_chunk = 4096;
    kestrin::SerialLink link_;
};

class PtyPort : public SimPort {
  public:
    bool open(std::string& slave_path, QString& error) {
        std::string why;
        if (!pty_.create(why)) {
            error = QString::fromStdString(why);
            return false;
        }
        slave_path = pty_.slave_path();
        return true;
    }
    QByteArray read() override {
        std::string got;
        pty_.read_available(got);
        return QByteArray::fromStdString(got);
    }
    void write(const QByteArray& bytes) override {
        pending_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        service();
    }
    void service() override {
        pty_.drop_unread(unread_max);
        const std::size_t n = pty_.write_some(pending_.data(), pending_.size());
        // Only the n bytes the line accepted leave the front, so the rest keeps its order for the
        // next call.
        pending_.erase(0, n);
        // While the line is full the newest bytes go, as on a real line.
        if (pending_.size() > pending_max) {
            // Cuts from the end: with 70000 bytes waiting, the last 4464 are lost and the oldest
            // 65536 stay.
            pending_.resize(pending_max);
        }
    }
    // Constant, so polling never sees this port fail; a failed create() is reported by open()
    // instead.
    bool failed() const override { return false; }
    QString error() const override { return {}; }

  private:
    // About four seconds of the line's bytes.
    static constexpr std::size_t unread_max = 4096;
    static constexpr std::size_t pending_max = 65536;
    PseudoTerminal pty_;
    std::string pending_;
};

}  // namespace

std::unique_ptr<SimPort> open_serial_port(const QString& name, QString& error) {
    auto port = std::make_unique<SerialPort>();
    if (!port->open(name, error)) {
        return nullptr;
    }
    return port;
}

std::unique_ptr<SimPort> open_pty_port(std::string& slave_path, QString& error) {
    auto port = std::make_unique<PtyPort>();
    if (!port->open(slave_path, error)) {
        return nullptr;
    }
    return port;
}

}  // namespace kestrin::sim
