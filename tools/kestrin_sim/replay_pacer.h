#pragma once
// Replay of a raw UART 2 capture at the line rate: 9600 baud with start and
// stop bits is 960 bytes a second, so byte k is due k/960 s after the start.
// The capture is read from its stream as its bytes fall due, so memory stays
// small whatever its size.
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "common/receiver_line.h"

namespace kestrin::sim {

constexpr double line_bytes_per_second = receiver_bytes_per_second;

class Replay {
  public:
    // capture: positioned at its first byte; size: its length in bytes.
    // loop: start again at the first byte after the last.
    Replay(std::unique_ptr<std::istream> capture, std::uint64_t size, bool loop);

    // Appends to out the bytes that have become due between the last call
    // and `elapsed` seconds after the replay began. False when the capture
    // could not be read (the medium failed, or it ended before its size).
    bool take_due(double elapsed, std::string& out);

    // True once every byte is out (never while looping a non-empty capture).
    bool finished() const;

  private:
    std::unique_ptr<std::istream> in_;
    std::uint64_t size_;
    bool loop_;
    std::uint64_t sent_ = 0;  // bytes handed out so far, over all rounds
};

enum class ReplayOpen { ok, unreadable, empty };

// Opens a capture file for replay into replay (left empty unless
// ReplayOpen::ok). On ReplayOpen::unreadable, why says why (the system's
// words, "is a directory", ...).
ReplayOpen open_replay(const std::string& path, bool loop, std::optional<Replay>& replay,
                       std::string& why);

}  // namespace kestrin::sim
