/*
 * Keeps the frame reader's tallies and words them as report lines. Good frames are counted in
 * slots that follow the order of known_kinds, with one further slot for unknown kinds, and
 * stats_lines relies on that same order.
 */
#include "frame_stats.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace kestrin {

namespace {

std::size_t kind_index(FrameKind kind) {
    const auto it = std::find(known_kinds.begin(), known_kinds.end(), kind);
    return static_cast<std::size_t>(it - known_kinds.begin());  // size() for unknown
}

std::string count_text(std::uint64_t n) {
    // The largest 64-bit count has 20 digits, so it fits; to_chars adds no terminator, hence the
    // string is built from two pointers.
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
    // The sum takes the type of its starting value, so a plain 0 would add up in int.
    return std::accumulate(steps.begin(), steps.end(), std::uint64_t{0});
}

std::size_t unfinished_bytes(const ComState& cs) {
    // In state 0 no frame is open, whatever message still holds.
    return cs.s == 0 ? 0 : cs.message.size();
}

std::vector<std::string> stats_lines(const FrameStats& stats, std::size_t unfinished) {
    std::string by_kind = "good frames:";
    for (std::size_t i = 0; i < known_kinds.size(); ++i) {
        by_kind += (i == 0 ? " " : ", ");
        by_kind += frame_kind_name(known_kinds[i]);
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
