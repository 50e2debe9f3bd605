#pragma once
// What the simulator sent, cut into frames by the project's own frame reader
// the way the decoder window cuts them.
#include <cstdint>
#include <vector>

#include "decoder/frame_reader.h"

namespace kestrin_test {

using Frames = std::vector<std::vector<std::uint8_t>>;

struct Wire {
    Frames frames;
    int crc_failures = 0;
    int junk = 0;
};

// Bytes: any sequence of char (std::string, QByteArray).
template <class Bytes>
Wire cut(const Bytes& bytes) {
    Wire w;
    kestrin::ComState cs;
    for (char c : bytes) {
        switch (kestrin::frame_reader_step(cs, static_cast<std::uint8_t>(c))) {
            case kestrin::FrameStep::frame_ready:
                w.frames.push_back(cs.message);
                break;
            case kestrin::FrameStep::crc_failed:
                ++w.crc_failures;
                break;
            case kestrin::FrameStep::skipped:
                ++w.junk;
                break;
            default:
                break;
        }
    }
    return w;
}

// The length byte of each frame.
inline std::vector<int> lengths(const Frames& frames) {
    std::vector<int> out;
    for (const auto& f : frames) {
        out.push_back(f[1]);
    }
    return out;
}

}  // namespace kestrin_test
