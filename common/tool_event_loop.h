#pragma once
// The Qt application object a command-line tool creates before it opens a
// serial port and polls it from a timer: one per process, alive for the whole
// run, with the argument vector it keeps pointing to (the program's name
// only: the tools parse their own command line).
#include <QCoreApplication>
#include <string>

namespace kestrin {

class ToolEventLoop {
  public:
    explicit ToolEventLoop(const char* program);
    ToolEventLoop(const ToolEventLoop&) = delete;
    ToolEventLoop& operator=(const ToolEventLoop&) = delete;

    // Runs the event loop until quit().
    int exec();
    // Makes exec() return once control is back in the loop.
    void quit();

  private:
    // Declared before the application object, which keeps pointers to them.
    std::string arg0_;
    int argc_ = 1;
    char* argv_[2];
    QCoreApplication app_;
};

}  // namespace kestrin
