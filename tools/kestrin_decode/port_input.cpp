#include "port_input.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "stop_signal.h"

namespace kestrin {

namespace {

constexpr int line_speed = 9600;
// At 9600 baud about 10 bytes arrive between two polls.
constexpr int poll_ms = 10;

struct ErrorWords {
    QSerialPort::SerialPortError error;
    const char* words;
    bool ends_the_run;  // the port can no longer be read
};

// The port's own error, in plain words. The port's error text is added only
// where the failing call itself set it (opening): for a failed read it is
// taken from whatever the last system call left behind (a pulled device
// was reported as "Inappropriate ioctl for device").
constexpr std::array<ErrorWords, 10> error_words = {{
    {QSerialPort::DeviceNotFoundError, "device not found", true},
    {QSerialPort::PermissionError, "permission denied or port in use by another program", true},
    {QSerialPort::OpenError, "port already open", false},
    {QSerialPort::NotOpenError, "port not open", false},
    {QSerialPort::WriteError, "write error", false},
    {QSerialPort::ReadError, "read failed (device disconnected or not responding)", true},
    {QSerialPort::ResourceError, "device disconnected or not responding", true},
    {QSerialPort::UnsupportedOperationError, "operation not supported by the port", false},
    {QSerialPort::TimeoutError, "timed out", false},
    {QSerialPort::UnknownError, "unknown error", true},
}};

const ErrorWords* words_for(QSerialPort::SerialPortError e) {
    const auto it = std::find_if(error_words.begin(), error_words.end(),
                                 [e](const ErrorWords& w) { return w.error == e; });
    return it == error_words.end() ? nullptr : &*it;
}

std::string describe(QSerialPort::SerialPortError e, const QString& text = QString()) {
    const ErrorWords* w = words_for(e);
    std::string out = w != nullptr ? w->words : "error " + std::to_string(static_cast<int>(e));
    if (!text.isEmpty()) {
        out += " (" + text.toStdString() + ")";
    }
    return out;
}

bool feed(Session& session, const QByteArray& bytes) {
    return bytes.isEmpty() || session.feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size()));
}

}  // namespace

struct PortInput::Loop {
    int argc = 1;
    char arg0[16] = "kestrin_decode";
    char* argv[2] = {arg0, nullptr};
    QCoreApplication app{argc, argv};
    QSerialPort port;
    // The first error that ended the run, taken when it is reported.
    QSerialPort::SerialPortError lost = QSerialPort::NoError;
};

PortInput::PortInput() : loop_(std::make_unique<Loop>()) {}

PortInput::~PortInput() = default;

bool PortInput::open(const std::string& name, std::string& error) {
    QSerialPort& port = loop_->port;
    port.setPortName(QString::fromLocal8Bit(name.c_str()));
    port.setBaudRate(line_speed);
    if (!port.open(QIODevice::ReadOnly)) {
        error = describe(port.error(), port.errorString());
        return false;
    }
    QObject::connect(&port, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
        const ErrorWords* w = words_for(e);
        if (loop_->lost == QSerialPort::NoError && w != nullptr && w->ends_the_run) {
            loop_->lost = e;
        }
    });
    return true;
}

PortEnd PortInput::run(double duration_s, Session& session, std::string& error,
                       const std::function<void()>& started) {
    Loop& l = *loop_;
    catch_stop_signals();
    started();

    const auto duration_ms = static_cast<std::int64_t>(std::llround(duration_s * 1000.0));
    QElapsedTimer clock;
    clock.start();
    PortEnd end = PortEnd::stopped;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!feed(session, l.port.readAll()) || !session.keep_synced()) {
            end = PortEnd::write_error;
        } else if (l.lost != QSerialPort::NoError) {
            error = "port lost: " + describe(l.lost);
            end = PortEnd::lost;
        } else if (!stop_requested() && (duration_ms == 0 || clock.elapsed() < duration_ms)) {
            return;
        }
        l.app.quit();
    });
    poll.start(poll_ms);
    l.app.exec();
    poll.stop();

    if (end == PortEnd::stopped && !feed(session, l.port.readAll())) {
        end = PortEnd::write_error;
    }
    l.port.close();
    release_stop_signals();
    return end;
}

}  // namespace kestrin
