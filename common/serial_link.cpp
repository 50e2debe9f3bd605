#include "common/serial_link.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSerialPortInfo>
#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "common/console.h"

#ifdef _WIN32
#include "common/windows_api.h"
#endif

namespace kestrin {

namespace {

// Failures that mean the open port is no longer usable. Time-outs belong to
// the blocking waits this link never calls; NotOpen and Unsupported come
// from misuse or settings, not from the device.
constexpr std::array<QSerialPort::SerialPortError, 6> link_failures = {
    QSerialPort::DeviceNotFoundError, QSerialPort::PermissionError, QSerialPort::WriteError,
    QSerialPort::ReadError,           QSerialPort::ResourceError,   QSerialPort::UnknownError,
};

struct FailureWords {
    QSerialPort::SerialPortError kind;
    const char* words;
};

constexpr std::array<FailureWords, link_failures.size()> failure_words = {{
    {QSerialPort::DeviceNotFoundError, "device not found"},
    {QSerialPort::PermissionError, "permission denied"},
    {QSerialPort::WriteError, "write failed (device disconnected or not responding)"},
    {QSerialPort::ReadError, "read failed (device disconnected or not responding)"},
    {QSerialPort::ResourceError, "device disconnected or not responding"},
    {QSerialPort::UnknownError, "unknown failure of the port"},
}};

bool is_digit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Natural order: runs of digits compare by value ("COM2" < "COM10"), the rest
// by character. Equal by that rule falls back to plain order, so that
// "COM01" and "COM1" still sort the same way every time.
bool natural_less(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            while (i < a.size() && a[i] == QLatin1Char('0')) {
                ++i;
            }
            while (j < b.size() && b[j] == QLatin1Char('0')) {
                ++j;
            }
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && is_digit(a[ei])) {
                ++ei;
            }
            while (ej < b.size() && is_digit(b[ej])) {
                ++ej;
            }
            if (ei - i != ej - j) {
                return ei - i < ej - j;
            }
            const int c = QStringView(a).mid(i, ei - i).compare(QStringView(b).mid(j, ej - j));
            if (c != 0) {
                return c < 0;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size())) {
        return j < b.size();
    }
    return a < b;
}

QString hardware_id(const QSerialPortInfo& info) {
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier()) {
        return QStringLiteral("n/a");
    }
    QString id = QStringLiteral("USB VID:PID=%1:%2")
                     .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                     .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                     .toUpper();
    if (!info.serialNumber().isEmpty()) {
        id += QStringLiteral(" SER=") + info.serialNumber();
    }
    return id;
}

}  // namespace

void sort_port_records(std::vector<PortRecord>& ports) {
    std::stable_sort(ports.begin(), ports.end(), [](const PortRecord& a, const PortRecord& b) {
        return natural_less(a.device, b.device);
    });
}

std::vector<PortRecord> list_serial_ports() {
    std::vector<PortRecord> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        const QString device = info.portName();
#else
        const QString device = info.systemLocation();
#endif
        const QString description =
            info.description().isEmpty() ? QStringLiteral("n/a") : info.description();
        ports.push_back({device, description, hardware_id(info)});
    }
#ifdef Q_OS_LINUX
    // Pseudo-terminals are how a receiver simulator (or a serial-over-network
    // bridge) shows up on a Linux bench; the facility does not list them.
    const QStringList ptys =
        QDir(QStringLiteral("/dev/pts")).entryList({QStringLiteral("[0-9]*")}, QDir::System);
    for (const QString& n : ptys) {
        ports.push_back({QStringLiteral("/dev/pts/") + n, QStringLiteral("pseudo-terminal"),
                         QStringLiteral("n/a")});
    }
#endif
    sort_port_records(ports);
    return ports;
}

QStringList device_names(const std::vector<PortRecord>& ports) {
    QStringList names;
    names.reserve(static_cast<qsizetype>(ports.size()));
    for (const PortRecord& p : ports) {
        names.append(p.device);
    }
    return names;
}

SerialLink::SerialLink(QObject* parent) : QObject(parent) {
    set_clock({});
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLink::on_error);
    // The moment of the last arrival decides when a silent fragment of a
    // line is handed out.
    connect(&port_, &QSerialPort::readyRead, this, [this] {
        last_byte_ms_ = now_ms_();
        // Read by the port while something written is still queued: it came
        // before that went out.
        if (drop_while_queued_ && bytes_to_write() > 0) {
            (void)port_.readAll();
        }
    });
}

void SerialLink::set_speed(qint32 baud) {
    port_.setBaudRate(baud);
}

void SerialLink::set_port(const QString& name) {
    name_ = name;
    port_.setPortName(name);
}

void SerialLink::set_read_timeout(int ms) {
    read_timeout_ms_ = ms;
}

void SerialLink::set_clock(std::function<qint64()> now_ms) {
    if (!now_ms) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        now_ms = [timer] { return timer->elapsed(); };
    }
    now_ms_ = std::move(now_ms);
}

bool SerialLink::open() {
    if (port_.isOpen()) {
        return false;
    }
    error_.clear();
    if (name_.isEmpty()) {
        error_ = QStringLiteral("no port chosen");
        return false;
    }
    port_.clearError();
    line_.clear();
    line_searched_ = 0;
    if (!port_.open(QIODevice::ReadWrite)) {
        error_ = port_.errorString();
        return false;
    }
    failed_ = false;
    failure_kind_ = QSerialPort::NoError;
    last_byte_ms_ = now_ms_();
    return true;
}

bool SerialLink::open_receiver(const QString& name) {
    set_speed(receiver_baud);
    set_port(name);
    return open();
}

std::string SerialLink::lost_text() const {
    return "port lost: " + failure_cause();
}

bool open_com(SerialLink& link, const QString& chosen, int read_timeout_ms,
              const std::function<void(const std::string&)>& console) {
    console("open COM");
    console(printable(chosen.toStdString()));
    if (link.is_open() && !link.failed() && chosen == link.port_name()) {
        return true;
    }
    if (!link.close()) {
        console("");
    }
    link.set_read_timeout(read_timeout_ms);
    if (!link.open_receiver(chosen)) {
        console("COM not select");
        return false;
    }
    return true;
}

void drop_failed_link(SerialLink& link, const std::function<void(const std::string&)>& console) {
    const std::string line = link.failure_line();
    link.close();
    console(line);
}

std::string SerialLink::failure_line() const {
    std::string line =
        "COM failed: " + printable(name_.toStdString()) + ": device disconnected or not responding";
    if (!error_.isEmpty()) {
        line += ": " + printable(error_.toStdString());
    }
    return line;
}

std::string SerialLink::failure_cause() const {
    if (!failed_) {
        return {};
    }
    const auto it = std::find_if(failure_words.begin(), failure_words.end(),
                                 [this](const FailureWords& w) { return w.kind == failure_kind_; });
    return it != failure_words.end() ? it->words : "device disconnected or not responding";
}

void SerialLink::discard_received() {
    if (port_.isOpen()) {
        port_.clear(QSerialPort::Input);
        (void)read_all();
    }
}

void SerialLink::discard_unsent() {
    if (port_.isOpen()) {
        port_.clear(QSerialPort::Output);
    }
}

bool SerialLink::close() {
    if (!port_.isOpen()) {
        return true;
    }
    port_.clearError();
    port_.close();
    line_.clear();
    line_searched_ = 0;
    return port_.error() == QSerialPort::NoError;
}

QByteArray SerialLink::read(qint64 n) {
    if (!port_.isOpen() || n <= 0) {
        return {};
    }
    // Bytes a line read already took come first.
    QByteArray out = line_.left(n);
    line_.remove(0, out.size());
    line_searched_ = 0;
    // A direct read, not bounded by bytesAvailable(): on Windows it is what
    // starts the port's next read, and under Wine on a pseudo-terminal COM
    // port nothing else does (no readyRead ever comes there).
    if (out.size() < n) {
        out += port_.read(n - out.size());
    }
    return out;
}

QByteArray SerialLink::read_all() {
    if (!port_.isOpen()) {
        return {};
    }
    QByteArray out = std::exchange(line_, QByteArray());
    line_searched_ = 0;
    return out + port_.readAll();
}

QByteArray SerialLink::read_line() {
    if (!port_.isOpen()) {
        return {};
    }
    // Only as much as one line can hold is taken from the port: what a fast
    // device sends beyond it waits there for the next reads.
    if (line_.size() < max_line) {
        line_ += port_.read(max_line - line_.size());
    }
    const qsizetype lf = line_.indexOf('\n', line_searched_);
    if (lf >= 0) {
        QByteArray line = line_.left(lf + 1);
        line_.remove(0, lf + 1);
        line_searched_ = 0;
        return line;
    }
    line_searched_ = line_.size();
    if (line_.size() >= max_line ||
        (!line_.isEmpty() && last_byte_ms_ >= 0 && now_ms_() - last_byte_ms_ >= read_timeout_ms_)) {
        line_searched_ = 0;
        return std::exchange(line_, QByteArray());
    }
    return {};
}

qint64 SerialLink::bytes_to_write() const {
    const qint64 queued = port_.bytesToWrite();
#ifdef _WIN32
    // Qt learns that a write has finished only when its completion reaches
    // the event loop, and that may come after the device's answer to it has
    // been read (under Wine about one command in twenty): that answer was
    // then taken for bytes from before the command. A write the system has
    // taken whole (nothing left in Qt's own buffer) with nothing left in the
    // driver's output queue has gone out, as a write the kernel has taken
    // has on Linux.
    if (queued > 0 && port_.isOpen() && port_.QIODevice::bytesToWrite() == 0) {
        COMSTAT status{};
        DWORD errors = 0;
        if (ClearCommError(port_.handle(), &errors, &status) && status.cbOutQue == 0) {
            return 0;
        }
    }
#endif
    return queued;
}

bool SerialLink::write(const QByteArray& data) {
    if (!port_.isOpen()) {
        return false;
    }
    if (port_.write(data) != data.size()) {
        if (!failed_) {
            failed_ = true;
            failure_kind_ = QSerialPort::WriteError;
            error_ = port_.errorString();
        }
        return false;
    }
    return !failed_;
}

void SerialLink::on_error(QSerialPort::SerialPortError e) {
    if (!port_.isOpen() || failed_) {
        return;
    }
    if (std::find(link_failures.begin(), link_failures.end(), e) == link_failures.end()) {
        return;
    }
    failed_ = true;
    failure_kind_ = e;
    error_ = port_.errorString();
}

}  // namespace kestrin
