#pragma once
// What happens to the serial port of a live run, for whoever shows or
// publishes it (standard error, the JSON lines, a bus): the port is open, it
// is lost (device pulled, driver gone), it is open again after a loss. Plain
// C++, no Qt: a watcher is a function called on the reading loop's thread,
// in order, and must not block it for long (the port is polled every 10 ms).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kestrin {

enum class PortState {
    open,      // the run has started reading the port
    lost,      // the port failed; with --reopen it is tried again every second
    reopened,  // open again after a loss
};

// "open", "lost", "reopened".
const char* port_state_name(PortState state);

struct PortEvent {
    PortState state = PortState::open;
    // lost: why the port failed, in plain words (SerialLink::failure_cause);
    // reopened: the same cause of the loss that has now ended; open: empty.
    std::string cause;
    std::chrono::system_clock::time_point when;  // the host's clock, UTC
    // reopened: how long the port was away.
    std::chrono::steady_clock::duration away{};
    // Bytes received before the event: where the event falls in the raw copy.
    std::uint64_t bytes_before = 0;
};

using PortWatcher = std::function<void(const PortEvent& event)>;

// One JSON object (no line end) of the run's JSON lines and of whatever
// publishes the port's state: {"kind":"port","state":"lost","utc":"...",
// "cause":"...","bytes_before":N}, with "away_s" when reopened.
std::string port_event_json(const PortEvent& event);

// "2026-12-16T22:40:01Z": the host's clock in UTC to the second, as the
// lines on standard error give it.
std::string utc_text(std::chrono::system_clock::time_point t);

}  // namespace kestrin
