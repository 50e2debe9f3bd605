#include "stream_decoder.h"

#include <utility>
#include <vector>

namespace kestrin {

StreamDecoder::StreamDecoder(RecordSink on_record, FrameSink on_frame)
    : on_record_(std::move(on_record)), on_frame_(std::move(on_frame)) {}

void StreamDecoder::feed(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (frame_reader_step(cs_, data[i]) != FrameStep::frame_ready) {
            continue;
        }
        const std::vector<std::uint8_t>& m = cs_.message;
        if (on_frame_) {
            on_frame_(m.data(), m.size());
        }
        if (msg_dec(m.data(), m.size(), display_, logf_) && on_record_) {
            on_record_(display_.log_msg);
        }
    }
}

bool decode_stream(std::istream& in, StreamDecoder& decoder) {
    std::vector<char> chunk(stream_chunk_size);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) {
            decoder.feed(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                         static_cast<std::size_t>(got));
        }
    }
    return !in.bad();
}

}  // namespace kestrin
