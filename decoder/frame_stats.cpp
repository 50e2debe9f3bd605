/*
 * Tallies reader steps and good frames, and turns the tallies into the closing summary. The byte
 * total is not kept separately but summed from the steps, so a step the caller fails to count is
 * missing from it too. Bytes of a frame cut off by the end of input come from the reader's state
 * and are passed in.
 */
#include "decoder/frame_stats.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <numeric>

namespace kestrin {

namespace {

// Index into FrameStats::good: size(frame_kinds) for a kind not in the table.
std::size_t kind_index(FrameKind kind) {
    const auto it = std::find_if(std::begin(frame_kinds), std::end(frame_kinds),
                                 [kind](const FrameKindEntry& e) { return e.kind == kind; });
    return static_cast<std::size_t>(it - std::begin(frame_kinds));
}

std::string count_text(std::uint64_t n) {
    // The largest 64-bit count has 20 digits; to_chars adds no terminator, so the string is built
    // from the two pointers.
    char buf[24];
    return {buf, std::to_chars(buf, buf + sizeof buf, n).ptr};
}

}  // namespace

void FrameStats::count_good(FrameKind kind) {
    ++good[kind_index(kind)];
}

std::uint64_t FrameStats::good_count(FrameKind kind) const {
    return good[kind_index(kind)];
}

std::uint64_t FrameStats::bytes_read() const {
    // The 64-bit start value sets the type of the sum; a plain 0 would add up in int.
    return std::accumulate(steps.begin(), steps.end(), std::uint64_t{0});
}

std::size_t unfinished_bytes(const ComState& cs) {
    // While seeking, message may still hold the last completed or failed frame, which is not
    // unfinished.
    return cs.s == ComState::seek_sync ? 0 : cs.message.size();
}

std::vector<std::string> stats_lines(const FrameStats& stats, std::size_t unfinished) {
    std::string by_kind = "good frames:";
    // Stops before the extra last slot of good, which has its own line below.
    for (std::size_t i = 0; i < std::size(frame_kinds); ++i) {
        by_kind += (i == 0 ? " " : ", ");
        by_kind += frame_kinds[i].name;
        by_kind += " " + count_text(stats.good[i]);
    }
    return {
        "bytes read: " + count_text(stats.bytes_read()),
        by_kind,
        "frames failing the CRC: " + count_text(stats.step_count(FrameStep::crc_failed)),
        "length bytes 0-2 dropped: " + count_text(stats.step_count(FrameStep::abandoned)),
        "frames of unknown length: " + count_text(stats.good_count(FrameKind::unknown)),
        "bytes skipped while seeking sync: " + count_text(stats.step_count(FrameStep::skipped)),
        "bytes of an unfinished frame at the end: " + count_text(unfinished),
    };
}

}  // namespace kestrin
