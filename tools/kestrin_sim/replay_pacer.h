#pragma once
// Replay of a raw UART 2 capture at the line rate: 9600 baud with start and
// stop bits is 960 bytes a second, so byte k is due k/960 s after the start.
#include <cstdint>
#include <string>

namespace kestrin::sim {

constexpr double line_bytes_per_second = 960.0;

struct ReplayState {
    std::string data;  // the capture
    bool loop = false;
    std::uint64_t sent = 0;  // bytes handed out so far, over all rounds
};

// The bytes that have become due between the last call and `elapsed`
// seconds after the replay began.
std::string replay_due(ReplayState& rs, double elapsed);

// True once every byte is out (never while looping a non-empty capture).
bool replay_finished(const ReplayState& rs);

}  // namespace kestrin::sim
