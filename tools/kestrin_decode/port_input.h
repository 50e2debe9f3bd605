#pragma once
// Live input (built with Qt only): a serial port at 9600 baud read on a
// QCoreApplication event loop, every byte fed to the session as it arrives,
// until Ctrl-C (SIGINT or SIGTERM), the duration, or a failure. The loop
// never waits on the port. The port is opened on its own, before the run,
// so that the outputs are created only once the input is there.
#include <functional>
#include <memory>
#include <string>

#include "session.h"

namespace kestrin {

enum class PortEnd {
    stopped,      // Ctrl-C or the duration: a normal end
    lost,         // the port failed while open (device gone); error says why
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
    // Reads the open port into the session. duration_s 0 runs until Ctrl-C;
    // started is called once the loop runs.
    PortEnd run(double duration_s, Session& session, std::string& error,
                const std::function<void()>& started);

  private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
};

}  // namespace kestrin
