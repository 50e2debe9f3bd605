#include "tools/kestrin_decode/port_input.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

#include "common/serial_link.h"
#include "common/stop_signal.h"
#include "common/tool_event_loop.h"

namespace kestrin {

namespace {

// At 9600 baud about 10 bytes arrive between two polls.
constexpr int poll_ms = 10;
// How often a lost port is tried again.
constexpr std::chrono::seconds reopen_interval{1};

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
    if (!link.open_receiver(QString::fromStdString(name))) {  // UTF-8, as every argument
        error = link.error_string().toStdString();
        return false;
    }
    return true;
}

void PortInput::tell(const PortEvent& event) const {
    for (const PortWatcher& w : watchers_) {
        w(event);
    }
}

PortEnd PortInput::run(double duration_s, Session& session, std::string& error,
                       const std::function<void()>& started) {
    using Steady = std::chrono::steady_clock;
    Loop& l = *loop_;
    catch_stop_signals();
    started();
    const auto event = [&session](PortState state, std::string cause) {
        PortEvent e;
        e.state = state;
        e.cause = std::move(cause);
        e.when = std::chrono::system_clock::now();
        e.bytes_before = session.decoder().stats().bytes_read();
        return e;
    };
    tell(event(PortState::open, {}));

    const auto duration_ms = static_cast<std::int64_t>(std::llround(duration_s * 1000.0));
    QElapsedTimer clock;
    clock.start();
    PortEnd end = PortEnd::stopped;
    // While the port is away: why it was lost, since when, when to try
    // again, and the last reason an attempt failed (said once each).
    bool away = false;
    std::string lost_cause;
    Steady::time_point lost_at;
    Steady::time_point next_try;
    std::string last_refusal;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const Steady::time_point now = Steady::now();
        if (!feed(session, l.link.read_all()) || !session.keep_synced()) {
            end = PortEnd::write_error;
        } else if (away && now >= next_try) {
            next_try = now + reopen_interval;
            if (l.link.open()) {
                away = false;
                last_refusal.clear();
                PortEvent e = event(PortState::reopened, lost_cause);
                e.away = now - lost_at;
                tell(e);
            } else if (const std::string why = l.link.error_string().toStdString();
                       why != last_refusal) {
                last_refusal = why;
                if (reopen_failure_) {
                    reopen_failure_(why);
                }
            }
        } else if (!away && l.link.failed()) {
            lost_cause = l.link.failure_cause();
            const std::string lost = l.link.lost_text();
            // Whatever the frame reader had started belongs to the bytes
            // before the loss: what comes after starts a frame of its own.
            session.cut();
            l.link.close();
            tell(event(PortState::lost, lost_cause));
            if (reopen_) {
                away = true;
                lost_at = now;
                next_try = now + reopen_interval;
            } else {
                // The cause comes from the kind of the port's error, as in
                // every tool; the system's text for a failed read is
                // whatever the last call left behind, so it is not repeated.
                error = lost;
                end = PortEnd::lost;
            }
        }
        for (const Ticker& t : tickers_) {
            t(now);
        }
        if (end == PortEnd::stopped && !stop_requested() &&
            (duration_ms == 0 || clock.elapsed() < duration_ms)) {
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
