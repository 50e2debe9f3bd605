#pragma once
// The decode loop of kestrin_decode: raw bytes of the receiver's binary
// output in, the same frame reader and message set as the decoder window,
// one output line per frame out (a measurement record per position frame,
// or a JSON object per good frame), with counts of what the reader did.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "frame_json.h"
#include "frame_reader.h"
#include "frame_stats.h"

namespace kestrin {

enum class OutputMode {
    records,  // the lines the decoder window writes to its log file
    json,     // frame_json of every good frame
};

class StreamDecoder {
  public:
    // Called with each output line (no line end), in stream order.
    using LineSink = std::function<void(const std::string& line)>;

    StreamDecoder(OutputMode mode, LineSink on_line);

    void feed(const std::uint8_t* data, std::size_t size);

    const FrameStats& stats() const { return stats_; }
    const ComState& state() const { return cs_; }

  private:
    void on_frame(const std::uint8_t* m, std::size_t n);

    ComState cs_;
    FrameStats stats_;
    FrameJson json_;
    OutputMode mode_;
    LineSink on_line_;
};

}  // namespace kestrin
