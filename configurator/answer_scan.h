#pragma once
// Finding the receiver's answer ($GPRXI accepted, $GPRXE rejected) in the
// bytes that come after a command. Unlike the window's listener, which takes
// a line as it stands after a 0.2 s pause, a line here is assembled to its
// LF however the bytes are spread over time, and an answer may start anywhere
// in it: after half a sentence sent before the command, or after noise. Plain
// C++ (a state record and one step over bytes), for any tool that waits for
// an answer.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

struct Answer {
    bool accepted = false;  // $GPRXI; false: $GPRXE
    std::string payload;    // the payload's bytes as received (not always UTF-8)
};

// The answer one line carries as the window's listener checks it (checksum,
// tag after the line's start, the tags' order): an accepted $GPRXI or $GPRXE
// sentence. Any other line, $GPRXL included, is no answer.
std::optional<Answer> answer_in(std::string_view line);

// The line being assembled. A line that grows beyond answer_line_max keeps
// only what follows its last "$" (or nothing), so memory stays bounded and an
// answer after any amount of noise is still found.
struct AnswerScan {
    std::string line;
};

// As the serial link bounds a line.
constexpr std::size_t answer_line_max = 4096;

// Takes the next byte received. Gives the answer as soon as the two checksum
// digits of a sentence that starts at a "$" of the current line have come:
// the first such sentence (by its "$") that answer_in accepts.
std::optional<Answer> answer_step(AnswerScan& scan, char byte);

// answer_step over bytes, up to the first answer.
std::optional<Answer> answer_scan(AnswerScan& scan, std::string_view bytes);

}  // namespace kestrin
