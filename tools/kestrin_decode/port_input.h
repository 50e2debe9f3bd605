#pragma once
// Live input (built with Qt only): a serial port at 9600 baud read on a
// QCoreApplication event loop, every byte fed to the session as it arrives,
// until Ctrl-C (SIGINT or SIGTERM), the duration, or a failure. The loop
// never waits on the port. The port is opened on its own, before the run,
// so that the outputs are created only once the input is there.
//
// With reopen, a lost port does not end the run: it is closed, the frame
// reader starts afresh (no frame is ever built from bytes on both sides of
// the gap), and the port is opened again every second until it is back.
// Watchers hear of every change of the port's state (port_events.h).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/kestrin_decode/port_events.h"
#include "tools/kestrin_decode/session.h"

namespace kestrin {

enum class PortEnd {
    stopped,      // Ctrl-C or the duration: a normal end
    lost,         // the port failed while open (device gone), without reopen; error says why
    write_error,  // the session's output or raw copy failed
};

class PortInput {
  public:
    PortInput();
    ~PortInput();
    PortInput(const PortInput&) = delete;
    PortInput& operator=(const PortInput&) = delete;

    // Opens the port; false and the reason (without the port's name) on
    // failure.
    bool open(const std::string& name, std::string& error);
    // A lost port is tried again every second and the run goes on.
    void set_reopen(bool reopen) { reopen_ = reopen; }
    // Called on every change of the port's state, in order, on the reading
    // loop: open once the loop runs, then lost and reopened (lost also
    // without reopen, just before run() returns).
    void add_watcher(PortWatcher watcher) { watchers_.push_back(std::move(watcher)); }
    // Called at every poll of the port (about every 10 ms), also while it is
    // away: for what goes on in time whatever the port does.
    using Ticker = std::function<void(std::chrono::steady_clock::time_point now)>;
    void add_ticker(Ticker ticker) { tickers_.push_back(std::move(ticker)); }
    // Called with the reason each time an attempt to reopen fails for
    // another reason than the one before (the system's words).
    void on_reopen_failure(std::function<void(const std::string&)> f) {
        reopen_failure_ = std::move(f);
    }
    // Reads the open port into the session. duration_s 0 runs until Ctrl-C;
    // started is called once the loop runs.
    PortEnd run(double duration_s, Session& session, std::string& error,
                const std::function<void()>& started);

  private:
    struct Loop;
    void tell(const PortEvent& event) const;

    std::unique_ptr<Loop> loop_;
    bool reopen_ = false;
    std::vector<PortWatcher> watchers_;
    std::vector<Ticker> tickers_;
    std::function<void(const std::string&)> reopen_failure_;
};

}  // namespace kestrin
