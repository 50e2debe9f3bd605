#pragma once
// Counts of what the frame reader did with a stream, taken by watching the
// FrameStep of every byte and the kind of every good frame. The reader itself
// is not touched.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/frame_reader.h"
#include "decoder/message_set.h"

namespace kestrin {

struct FrameStats {
    // One count per FrameStep value: bytes skipped, frames started, ...
    std::array<std::uint64_t, frame_step_count> steps{};
    // Good frames by kind, in the order of frame_kinds; the last counts
    // frames whose length byte names no kind.
    std::array<std::uint64_t, std::size(frame_kinds) + 1> good{};

    void count_step(FrameStep step) { ++steps[static_cast<std::size_t>(step)]; }
    void count_steps(FrameStep step, std::uint64_t n) {
        steps[static_cast<std::size_t>(step)] += n;
    }
    void count_good(FrameKind kind);

    std::uint64_t step_count(FrameStep step) const { return steps[static_cast<std::size_t>(step)]; }
    std::uint64_t good_count(FrameKind kind) const;
    // Every byte makes exactly one step.
    std::uint64_t bytes_read() const;
};

// The summary printed at the end of a run, one line each. unfinished is the
// number of bytes of a frame still being collected when the input ended.
std::vector<std::string> stats_lines(const FrameStats& stats, std::size_t unfinished);

// Bytes held by a frame the reader has started but not finished.
std::size_t unfinished_bytes(const ComState& cs);

}  // namespace kestrin
