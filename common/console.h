#pragma once
// Console output of both programs: one line at a time, flushed at once so it
// shows when standard output is a pipe or a file.
#include <string>
#include <string_view>

namespace kestrin {

void console_line(const std::string& text);

// Text from outside (a file name, a port name) made safe to put inside one
// console or error line: control bytes (C0, DEL) become "\xHH", so a newline
// in a name can neither split a line nor forge another one.
std::string printable(std::string_view text);

}  // namespace kestrin
