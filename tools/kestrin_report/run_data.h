#pragma once
// What a run holds, read from either kind of input: a raw capture of the
// receiver's binary output (through the same frame reader, counters and
// decoders as kestrin_decode) or a decoder log of measurement records
// (through the record reader). Plain C++, no I/O of its own: callers feed
// bytes or lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame_reader.h"
#include "frame_stats.h"
#include "message_set.h"

namespace kestrin::report {

enum class InputKind { capture, log };

// A settings or error report, placed after the first `after` position frames
// (the frames carry no time of their own).
struct SettingsEvent {
    std::size_t after = 0;
    SettingsReport settings;
};
struct ErrorEvent {
    std::size_t after = 0;
    std::uint8_t code = 0;
};

struct BrokenLine {
    std::size_t line = 0;  // 1-based
    std::string reason;
};

struct RunData {
    InputKind kind = InputKind::capture;
    std::uint64_t input_bytes = 0;
    std::vector<PositionFrame> positions;  // in the order they came
    std::vector<SettingsEvent> settings;
    std::vector<ErrorEvent> errors;
    // Capture only: what the frame reader did, as kestrin_decode --stats counts it.
    FrameStats stats;
    std::size_t unfinished = 0;
    // Log only.
    std::size_t lines = 0;  // non-empty lines
    std::vector<BrokenLine> broken;
};

// Whether the first bytes of a file look like a measurement log (printable
// ASCII and line ends only) rather than a binary capture.
bool looks_like_log(const std::uint8_t* head, std::size_t n);

class CaptureReader {
  public:
    void feed(const std::uint8_t* data, std::size_t size);
    // The run so far, with the bytes of an unfinished frame counted.
    RunData finish();

  private:
    ComState cs_;
    RunData run_;
};

class LogReader {
  public:
    // Any cut of the file's bytes; lines end with LF or CR LF.
    void feed(const std::uint8_t* data, std::size_t size);
    RunData finish();

  private:
    void line(std::string_view text);

    std::string partial_;
    std::size_t line_no_ = 0;
    RunData run_;
};

}  // namespace kestrin::report
