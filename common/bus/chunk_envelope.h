#pragma once
// The envelope of a raw chunk on the bus (topic <prefix>/<unit>/raw): one
// line of JSON, LF, then the receiver's bytes unchanged:
//   {"v":1,"seq":7,"t":"2026-12-16T22:33:17.123Z","n":960,"store":"5f0c..."}\n<960 bytes>
// seq counts chunks from 1 within one publisher's store and goes on across
// the publisher's restarts; t is the host's UTC time of the chunk's last
// byte; n the count of bytes after the line; store names the store the
// seq belongs to, so that a subscriber sees a fresh store (seq from 1 again)
// as such rather than as repeats. Readers ignore members they do not know.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::bus {

struct ChunkHeader {
    std::uint64_t seq = 0;
    std::int64_t t_ms = 0;  // Unix time, milliseconds
    std::uint64_t n = 0;
    std::string store;  // may be empty (a publisher that names none)
};

// The whole payload: header line and bytes.
std::string encode_chunk(const ChunkHeader& header, std::string_view bytes);

struct Chunk {
    ChunkHeader header;
    std::string_view bytes;  // into the payload given to decode_chunk
};

// Nothing when the payload is not a version 1 chunk: no header line, a
// missing or malformed member, seq 0, or n not the count of bytes after it.
std::optional<Chunk> decode_chunk(std::string_view payload);

}  // namespace kestrin::bus
