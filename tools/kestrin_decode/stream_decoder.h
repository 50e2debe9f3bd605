#pragma once
// The decode loop of kestrin_decode: raw bytes of a capture in, the same
// frame reader and msg_dec as the decoder window, measurement records out.
// Output modes hook in through the callbacks; the loop itself stays the same.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>

#include "frame_reader.h"
#include "measurement_log.h"
#include "message_set.h"

namespace kestrin {

class StreamDecoder {
  public:
    // Called with each record (no line end), in stream order.
    using RecordSink = std::function<void(const std::string& record)>;
    // Called with each frame whose CRC matched, before it is decoded.
    using FrameSink = std::function<void(const std::uint8_t* frame, std::size_t size)>;

    explicit StreamDecoder(RecordSink on_record, FrameSink on_frame = nullptr);

    void feed(const std::uint8_t* data, std::size_t size);

    const DecoderDisplay& display() const { return display_; }
    const ComState& state() const { return cs_; }

  private:
    ComState cs_;
    DecoderDisplay display_;
    Logging logf_;  // never opened: records leave through on_record
    RecordSink on_record_;
    FrameSink on_frame_;
};

// Size of each read: memory stays constant whatever the input size.
constexpr std::size_t stream_chunk_size = 64 * 1024;

// Feeds everything in holds to decoder, one chunk at a time. Returns false
// when reading failed before the end of the input.
bool decode_stream(std::istream& in, StreamDecoder& decoder);

}  // namespace kestrin
