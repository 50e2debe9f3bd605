#pragma once
// Byte-at-a-time framing of the receiver's binary output:
//   0x70, length N (3..255, whole frame), payload, CRC-8 of bytes 0..N-2.
// One plain state record and one step function; no I/O, no backtracking.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrin {

constexpr std::uint8_t frame_sync = 0x70;

struct ComState {
    // The values of s.
    enum State : std::uint8_t {
        seek_sync = 0,    // waiting for the sync byte
        read_length = 1,  // the next byte is the frame length byte
        collect = 2,      // storing the frame until it holds len bytes
    };
    std::uint8_t s = seek_sync;
    std::uint8_t len = 0;               // expected length of the frame being collected
    std::vector<std::uint8_t> message;  // the current frame so far, sync byte first
};

// What one byte did to the reader. Callers that do not count may look only
// for frame_ready.
enum class FrameStep : std::uint8_t {
    skipped,      // not a sync byte while seeking sync: dropped
    started,      // sync byte: a frame begins
    abandoned,    // length byte 0, 1 or 2: the started frame is dropped
    collecting,   // length byte or payload byte stored
    crc_failed,   // last byte of a frame whose CRC does not match: dropped
    frame_ready,  // last byte of a good frame: cs.message holds all len bytes
};

// The number of FrameStep values (frame_ready stays the last), for tables
// indexed by step.
constexpr std::size_t frame_step_count = static_cast<std::size_t>(FrameStep::frame_ready) + 1;

// Advances the reader by one received byte. After frame_ready, cs.message
// holds the frame until the next call.
FrameStep frame_reader_step(ComState& cs, std::uint8_t b);

// While a frame is being collected, takes the bytes of data[0..size) that
// belong to it short of its last one, all at once: the same as that many
// frame_reader_step calls, each of which would return collecting. Returns
// how many it took; 0 unless collecting. The last byte of a frame always goes
// through frame_reader_step, which tests the CRC. For a reader of whole
// buffers (kestrin_decode), where a byte at a time is a tenth of its time.
std::size_t frame_reader_take(ComState& cs, const std::uint8_t* data, std::size_t size);

}  // namespace kestrin
