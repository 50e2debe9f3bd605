#pragma once
// Live input (built with Qt only): a serial port at 9600 baud read through
// the project's serial link on a QCoreApplication event loop, every byte fed
// to the session as it arrives, until Ctrl-C (SIGINT or SIGTERM), the
// duration, or a failure. The loop never waits on the port.
#include <functional>
#include <string>

#include "session.h"

namespace kestrin {

enum class PortEnd {
    stopped,      // Ctrl-C or the duration: a normal end
    cannot_open,  // error says why
    lost,         // the port failed while open (device gone); error says why
    write_error,  // the session's output or raw copy failed
};

// duration_s 0 runs until Ctrl-C. started is called once the port is open.
PortEnd read_port(const std::string& name, double duration_s, Session& session, std::string& error,
                  const std::function<void()>& started);

}  // namespace kestrin
