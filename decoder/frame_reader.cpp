/*
 * A three-state machine that gathers received bytes into one frame in the caller's ComState. The
 * sync byte restarts the buffer, the length byte sets how much to collect, and the last byte
 * triggers the CRC test. frame_reader_take copies payload in bulk on the same state but stops one
 * byte short, so frame_reader_step still ends every frame.
 */
#include "decoder/frame_reader.h"

#include "decoder/crc8.h"

namespace kestrin {

namespace {

constexpr std::uint8_t min_length = 3;

}  // namespace

FrameStep frame_reader_step(ComState& cs, std::uint8_t b) {
    switch (cs.s) {
        case ComState::read_length:
            if (b < min_length) {
                cs.s = ComState::seek_sync;
                cs.message.clear();
                return FrameStep::abandoned;
            }
            cs.message.push_back(b);
            cs.len = b;
            cs.s = ComState::collect;
            return FrameStep::collecting;
        case ComState::collect: {
            cs.message.push_back(b);
            // The length counts the sync and length bytes already stored: with length 4, the first
            // byte here makes 3 and goes on, the second makes 4 and ends the frame.
            if (cs.message.size() < static_cast<std::size_t>(cs.len)) {
                return FrameStep::collecting;
            }
            // Back to seeking first: whatever the test gives, the next byte is
            // a sync candidate and nothing already read is searched again.
            cs.s = ComState::seek_sync;
            const std::size_t body = cs.message.size() - 1;
            return crc8(cs.message.data(), body) == cs.message[body] ? FrameStep::frame_ready
                                                                     : FrameStep::crc_failed;
        }
        default:  // ComState::seek_sync
            if (b != frame_sync) {
                return FrameStep::skipped;
            }
            cs.message.assign(1, b);
            cs.s = ComState::read_length;
            return FrameStep::started;
    }
}

std::size_t frame_reader_take(ComState& cs, const std::uint8_t* data, std::size_t size) {
    if (cs.s != ComState::collect) {
        return 0;
    }
    // At least one byte is still missing in this state, so left - 1 cannot wrap below zero. With
    // length 67 and 2 bytes held, left is 65 and at most 64 are taken.
    const std::size_t left = static_cast<std::size_t>(cs.len) - cs.message.size();
    const std::size_t n = left - 1 < size ? left - 1 : size;
    cs.message.insert(cs.message.end(), data, data + n);
    return n;
}

}  // namespace kestrin
