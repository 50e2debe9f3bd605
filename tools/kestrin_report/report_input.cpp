/*
 * Streams an input once through a CaptureReader and a LogReader, then keeps the RunData of the one
 * that explains more of its bytes. load_run feeds each chunk to the readers still in play,
 * finishes them, compares their explained bytes and hands the winner to as_capture or as_log.
 * Those two make the last check: on success they move the data into run, otherwise they set error
 * and leave run as it was.
 */
#include "tools/kestrin_report/report_input.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace kestrin::report {

namespace {

constexpr std::size_t chunk_size = 1 << 16;

// Looks only at the leading counters of good, one per entry of frame_kinds; a count beyond them is
// no evidence of a capture.
bool known_frames(const RunData& run) {
    const auto& good = run.stats.good;
    return std::any_of(good.begin(),
                       good.begin() + static_cast<std::ptrdiff_t>(std::size(frame_kinds)),
                       [](std::uint64_t n) { return n != 0; });
}

LoadEnd as_log(RunData&& log, RunData& run, std::string& error) {
    if (log.lines == 0) {
        error = "holds only blank lines";
        return LoadEnd::empty;
    }
    // A log whose records all fall outside the chosen span is still a log, so outside_span has to
    // be zero as well before the input is refused.
    if (log.positions == 0 && log.outside_span == 0) {
        error = "is neither a capture nor a measurement log: no line is a record";
        if (!log.broken.empty()) {
            error += " (line " + std::to_string(log.broken.front().line) + ": " +
                     log.broken.front().reason + ")";
        }
        return LoadEnd::not_recognised;
    }
    run = std::move(log);
    return LoadEnd::ok;
}

LoadEnd as_capture(RunData&& capture, RunData& run, std::string& error) {
    // Frames of unknown length pass their CRC by chance in random bytes too.
    if (!known_frames(capture)) {
        error = "is neither a capture nor a measurement log: no good frame in " +
                std::to_string(capture.input_bytes) + " bytes";
        return LoadEnd::not_recognised;
    }
    run = std::move(capture);
    return LoadEnd::ok;
}

}  // namespace

LoadEnd load_run(std::istream& in, RunData& run, std::string& error, std::optional<InputKind> kind,
                 const RunOptions& options, std::optional<std::uint64_t> size) {
    std::vector<std::uint8_t> buf(chunk_size);
    CaptureReader capture(options);
    LogReader log(options);
    bool try_capture = kind != InputKind::log;
    bool try_log = kind != InputKind::capture;
    const bool both = try_capture && try_log;
    std::uint64_t total = 0;
    for (;;) {
        in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
        const auto have = static_cast<std::size_t>(in.gcount());
        if (in.bad()) {
            error = "read error";
            return LoadEnd::read_error;
        }
        total += have;
        if (try_capture) {
            capture.feed(buf.data(), have);
        }
        if (try_log) {
            log.feed(buf.data(), have);
        }
        // The last, short read sets the fail state but still delivers bytes, so they are fed first
        // and the stream is tested only here.
        if (!in) {
            break;
        }
        // Once the rest of a file cannot change the answer, the reader that
        // has lost stops (what it holds unfinished counted in its favour).
        if (size && try_capture && try_log && *size >= total) {
            // The condition above keeps this subtraction from wrapping when more bytes arrive than
            // size announced.
            const std::uint64_t rest = *size - total;
            // With 1000 bytes left, the log reader stops once the capture leads by more than 1000
            // + max_line_bytes, and the capture reader once the log leads by more than 1255.
            if (capture.explained() > log.explained() + rest + max_line_bytes) {
                try_log = false;
            } else if (log.explained() > capture.explained() + rest + 255) {
                try_capture = false;
            }
        }
    }
    if (total == 0) {
        error = "is empty";
        return LoadEnd::empty;
    }
    if (!both) {
        return try_capture ? as_capture(capture.finish(), run, error)
                           : as_log(log.finish(), run, error);
    }
    RunData l = log.finish();
    RunData c = capture.finish();
    // A tie goes to the capture, but only with a good frame of a known kind, as as_capture would
    // refuse it otherwise.
    const bool capture_wins = known_frames(c) && c.explained_bytes >= l.explained_bytes;
    if (capture_wins) {
        return as_capture(std::move(c), run, error);
    }
    if (l.explained_bytes == 0 && !known_frames(c)) {
        // Neither: say what the input looked most like.
        const bool texty = l.control_bytes * 100 <= std::min<std::uint64_t>(l.input_bytes, 65536);
        // Up to 1 percent of control bytes passes as text: 10000 bytes allow 100, and from 65536
        // bytes on the allowance stays at 655.
        return texty ? as_log(std::move(l), run, error) : as_capture(std::move(c), run, error);
    }
    return as_log(std::move(l), run, error);
}

}  // namespace kestrin::report
