#pragma once
// Console output of both programs: one line at a time, flushed at once so it
// shows when standard output is a pipe or a file.
#include <string>
#include <string_view>

namespace kestrin {

void console_line(const std::string& text);

// Text from outside (a file name, a port name, a receiver's answer) made safe
// to put inside one console or error line: control bytes (C0, DEL) become
// "\xHH", so a newline in a name can neither split a line nor forge another
// one; so does every byte that is not part of well-formed UTF-8, so nothing
// is dropped and the line stays UTF-8.
std::string printable(std::string_view text);

}  // namespace kestrin
