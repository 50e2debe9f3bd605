#include "port_input.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>

#include "serial_link.h"
#include "stop_signal.h"

namespace kestrin {

namespace {

constexpr int line_speed = 9600;
// At 9600 baud about 10 bytes arrive between two polls.
constexpr int poll_ms = 10;

bool feed(Session& session, const QByteArray& bytes) {
    return bytes.isEmpty() || session.feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size()));
}

}  // namespace

PortEnd read_port(const std::string& name, double duration_s, Session& session, std::string& error,
                  const std::function<void()>& started) {
    int argc = 1;
    char arg0[] = "kestrin_decode";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);

    SerialLink link;
    link.set_speed(line_speed);
    link.set_port(QString::fromLocal8Bit(name.c_str()));
    if (!link.open()) {
        error = name + ": cannot open: " + link.error_string().toStdString();
        return PortEnd::cannot_open;
    }
    catch_stop_signals();
    started();

    const auto duration_ms = static_cast<std::int64_t>(duration_s * 1000.0);
    QElapsedTimer clock;
    clock.start();
    PortEnd end = PortEnd::stopped;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!feed(session, link.read_all())) {
            end = PortEnd::write_error;
        } else if (link.failed()) {
            error = name + ": port lost: " + link.error_string().toStdString();
            end = PortEnd::lost;
        } else if (!stop_requested() && (duration_ms == 0 || clock.elapsed() < duration_ms)) {
            return;
        }
        app.quit();
    });
    poll.start(poll_ms);
    app.exec();
    poll.stop();

    if (end == PortEnd::stopped && !feed(session, link.read_all())) {
        end = PortEnd::write_error;
    }
    link.close();
    release_stop_signals();
    return end;
}

}  // namespace kestrin
