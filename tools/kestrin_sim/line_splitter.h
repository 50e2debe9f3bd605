#pragma once
// Cuts the byte stream received on UART 1 into lines, one byte at a time.
// A line too long to be a command is cut at line_max bytes and handed out
// when its LF comes, so that it is answered (and rejected) once.
#include <cstddef>
#include <optional>
#include <string>

namespace kestrin::sim {

constexpr std::size_t line_max = 256;

struct LineState {
    std::string line;  // bytes of the current line so far
    bool overlong = false;
};

// Returns the whole line, LF included, when b completes one.
std::optional<std::string> line_step(LineState& ls, char b);

}  // namespace kestrin::sim
