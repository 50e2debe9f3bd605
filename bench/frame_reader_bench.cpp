// Frame reader with its CRC test on a long stream of mixed frames: every
// kind, frames of no kind, frames that fail the CRC, abandoned starts and
// junk between frames, as a noisy line gives them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decoder/crc8.h"
#include "decoder/frame_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The first six lengths belong to frame kinds; 5 and 255 belong to none. The 255 entry is drawn 12
// times in 100 and so makes up more than half of the frame bytes.
constexpr std::uint8_t kind_lengths[] = {4, 12, 23, 24, 35, 67, 5, 255};

// One draw from 0 to 99 chooses each item: below 3 junk, 3 or 4 an abandoned start, 5 to 7 a frame
// with a bad CRC, the rest good frames. The fixed seed repeats the same stream on every run.
Bytes mixed_stream(std::size_t size) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, 99);
    Bytes out;
    // The last item starts below size and adds at most 255 bytes, so the vector never has to grow.
    out.reserve(size + 300);
    while (out.size() < size) {
        const int what = pick(rng);
        if (what < 3) {  // junk, never a sync byte
            out.push_back(static_cast<std::uint8_t>(byte(rng) & 0x0F));
            continue;
        }
        if (what < 5) {  // a start abandoned at its length byte
            out.push_back(kestrin::frame_sync);
            // The length byte comes out as 0 or 1, too short for a frame.
            out.push_back(static_cast<std::uint8_t>(what - 3));
            continue;
        }
        const std::uint8_t len = kind_lengths[static_cast<std::size_t>(pick(rng)) % 8];
        const std::size_t start = out.size();
        out.push_back(kestrin::frame_sync);
        out.push_back(len);
        // Sync, length and CRC take three of the len bytes: a length of 4 leaves one random byte,
        // which may equal the sync byte.
        for (int i = 2; i < len - 1; ++i) {
            out.push_back(static_cast<std::uint8_t>(byte(rng)));
        }
        std::uint8_t crc = kestrin::crc8(out.data() + start, out.size() - start);
        if (what < 8) {
            crc ^= 0x01;
        }
        out.push_back(crc);
    }
    return out;
}

void BM_FrameReader(benchmark::State& state) {
    const Bytes stream = mixed_stream(static_cast<std::size_t>(state.range(0)));
    // The reader's state carries over from one pass to the next, while good starts again at 0.
    kestrin::ComState cs;
    std::size_t good = 0;
    for (auto _ : state) {
        good = 0;
        for (const std::uint8_t b : stream) {
            good += kestrin::frame_reader_step(cs, b) == kestrin::FrameStep::frame_ready;
        }
        benchmark::DoNotOptimize(good);
    }
    // The real size counts here, since the stream can run past range(0).
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.size()));
    state.counters["good_frames_per_pass"] = static_cast<double>(good);
}
BENCHMARK(BM_FrameReader)->Arg(1 << 20)->Arg(16 << 20);

void BM_Crc8(benchmark::State& state) {
    Bytes block(static_cast<std::size_t>(state.range(0)));
    std::mt19937 rng(3);
    for (auto& b : block) {
        b = static_cast<std::uint8_t>(rng());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(kestrin::crc8(block.data(), block.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// 66 bytes is what the CRC of a 67-byte frame covers.
BENCHMARK(BM_Crc8)->Arg(66)->Arg(1 << 16);

}  // namespace

BENCHMARK_MAIN();
