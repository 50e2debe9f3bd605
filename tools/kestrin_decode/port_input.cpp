#include "port_input.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <cmath>
#include <cstdint>

#include "serial_link.h"
#include "stop_signal.h"
#include "tool_event_loop.h"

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

struct PortInput::Loop {
    ToolEventLoop app{"kestrin_decode"};
    SerialLink link;
};

PortInput::PortInput() : loop_(std::make_unique<Loop>()) {}

PortInput::~PortInput() = default;

bool PortInput::open(const std::string& name, std::string& error) {
    SerialLink& link = loop_->link;
    link.set_speed(line_speed);
    link.set_port(QString::fromStdString(name));  // UTF-8, as every argument
    if (!link.open()) {
        error = link.error_string().toStdString();
        return false;
    }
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
        if (!feed(session, l.link.read_all()) || !session.keep_synced()) {
            end = PortEnd::write_error;
        } else if (l.link.failed()) {
            // The failure is known from the port's error; the system's text
            // for a failed read is whatever the last call left behind, so it
            // is not repeated here.
            error = "port lost: device disconnected or not responding";
            end = PortEnd::lost;
        } else if (!stop_requested() && (duration_ms == 0 || clock.elapsed() < duration_ms)) {
            return;
        }
        l.app.quit();
    });
    poll.start(poll_ms);
    l.app.exec();
    poll.stop();

    if (end == PortEnd::stopped && !feed(session, l.link.read_all())) {
        end = PortEnd::write_error;
    }
    l.link.close();
    release_stop_signals();
    return end;
}

}  // namespace kestrin
