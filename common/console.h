#pragma once
// Console output of both programs: one line at a time, flushed at once so it
// shows when standard output is a pipe or a file.
#include <string>

namespace kestrin {

void console_line(const std::string& text);

}  // namespace kestrin
