/*
 * Keeps the argument vector and the Qt application together, and forwards exec and quit to Qt.
 */
#include "common/tool_event_loop.h"

namespace kestrin {

ToolEventLoop::ToolEventLoop(const char* program)
    : arg0_(program), argv_{arg0_.data(), nullptr}, app_(argc_, argv_) {}

int ToolEventLoop::exec() {
    return QCoreApplication::exec();
}

void ToolEventLoop::quit() {
    QCoreApplication::quit();
}

}  // namespace kestrin
