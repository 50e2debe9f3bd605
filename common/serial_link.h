#pragma once
// The serial link both programs use: a thin wrapper over QSerialPort that
// never blocks the GUI thread. Reads return at once with what has already
// arrived; the read time-out only decides when a silent, unfinished line is
// handed out as a fragment.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "common/receiver_line.h"

namespace kestrin {

struct PortRecord {
    QString device;  // the name a user knows: "COM3", "/dev/ttyUSB0"
    QString description;
    QString hardware_id;
};

// The ports present, sorted by device name in natural order (COM2 < COM10).
std::vector<PortRecord> list_serial_ports();
void sort_port_records(std::vector<PortRecord>& ports);
QStringList device_names(const std::vector<PortRecord>& ports);

class SerialLink : public QObject {
    Q_OBJECT
  public:
    explicit SerialLink(QObject* parent = nullptr);

    void set_speed(qint32 baud);
    void set_port(const QString& name);
    void set_read_timeout(int ms);
    // The clock the read time-out is measured on, in milliseconds; a
    // monotonic one unless a test gives its own (and moves it on itself).
    void set_clock(std::function<qint64()> now_ms);
    QString port() const { return port_.portName(); }
    QString port_name() const { return name_; }

    // Opens with the settings made; false and a reason on failure. On a link
    // that is open already it returns false and changes nothing, a pending
    // failure included: only an open that succeeds clears that.
    bool open();
    // The receiver's port as every program opens it: the name, the
    // receiver's line speed (receiver_line.h; the other line settings stay
    // at the facility's defaults), then open().
    bool open_receiver(const QString& name);
    // Closes if open; false when the facility reported a failure.
    bool close();
    bool is_open() const { return port_.isOpen(); }

    // Up to n bytes that have already arrived; possibly none.
    QByteArray read(qint64 n);
    // Every byte that has arrived and not been read yet; possibly none.
    QByteArray read_all();
    // One whole line (up to and including LF) if one has arrived; else the
    // first max_line bytes of an unfinished line once that many have
    // arrived; else the unfinished line once it has been silent for the read
    // time-out; else nothing. Never more than max_line bytes.
    QByteArray read_line();
    // Bytes of an unfinished line read_line holds.
    qsizetype line_bytes_held() const { return line_.size(); }
    // Bytes that have arrived and not been handed out yet.
    qint64 bytes_waiting() const { return port_.bytesAvailable() + line_.size(); }
    // A device that never sends LF (a binary port chosen by mistake, a noisy
    // line) gets its bytes handed out in pieces of this size.
    static constexpr qsizetype max_line = 4096;
    // Writes all of data; false when the port reports a failure.
    bool write(const QByteArray& data);
    // Bytes written but not yet handed to the device; a program that ends
    // right after a write lets the event loop run until this is 0.
    qint64 bytes_to_write() const;
    // Throws away what has arrived and not been read yet, in the port's
    // driver too: what a device sent before a command cannot answer it.
    void discard_received();
    // From here on, what arrives while written bytes are still queued is
    // dropped as the port reads it. The port reads on its own between a
    // caller's polls: without this, a device's bytes from before a command
    // had gone out could still wait in the port when the caller sees the
    // command gone, and pass for its answer.
    void drop_arrivals_while_queued() { drop_while_queued_ = true; }
    // Throws away what was written and has not gone out yet (a device that
    // does not take it), so that it does not go out later either.
    void discard_unsent();

    // A read or write failure on the open port (device unplugged, ...):
    // set until the next open. The caller closes the link.
    bool failed() const { return failed_; }
    QString error_string() const { return error_; }
    // What failed, in plain words from the kind of the port's error, never
    // from the system's text (after a failed read that is whatever the last
    // system call left, "Inappropriate ioctl for device" for a pulled
    // device). Empty while nothing has failed.
    std::string failure_cause() const;
    // The console line for a failure on the open link, the same in both
    // programs: what happened, then the facility's own words for it.
    std::string failure_line() const;
    // What a command-line tool says of the same failure, after the port's
    // name: "port lost: " and failure_cause().
    std::string lost_text() const;

  private:
    void on_error(QSerialPort::SerialPortError e);

    QSerialPort port_;
    QString name_;
    int read_timeout_ms_ = 200;
    std::function<qint64()> now_ms_;
    qint64 last_byte_ms_ = -1;  // when bytes last arrived; -1 before the link opens
    // Bytes taken from the port by read_line, at most max_line of them, the
    // rest staying in the port; only what arrives later is searched, so an
    // unfinished line costs nothing per poll.
    QByteArray line_;
    qsizetype line_searched_ = 0;  // leading bytes of line_ known to hold no LF
    bool drop_while_queued_ = false;
    bool failed_ = false;
    QSerialPort::SerialPortError failure_kind_ = QSerialPort::NoError;
    QString error_;
};

// "Open COM" in both windows. Says "open COM" and the chosen name through
// console. A link that is open on the chosen port and has not failed stays as
// it is: closing it would throw away what the port holds, and the new open
// could fail and leave no port at all. Any other link is closed first (an
// empty console line when closing fails), then the chosen port is opened at
// the receiver's speed with the read time-out given ("COM not select" when
// that fails, the link then closed). Returns whether the link is open.
bool open_com(SerialLink& link, const QString& chosen, int read_timeout_ms,
              const std::function<void(const std::string&)>& console);

// A read or write failure on the open link, as both windows handle it: the
// console line (failure_line), and the link closed.
void drop_failed_link(SerialLink& link, const std::function<void(const std::string&)>& console);

}  // namespace kestrin
