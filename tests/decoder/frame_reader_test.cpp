/*
 * Feeds byte sequences to the frame reader and checks which frames it delivers, what each byte is
 * reported to have done, and what state is left behind. All progress through a frame sits in a
 * ComState that the caller owns, so one object has to see the bytes of a stream in order and a
 * fresh one starts each run. A finished frame is read from its message buffer when a step returns
 * frame_ready. The last test compares mixed bulk and single-byte feeding with plain stepping.
 */
#include "decoder/frame_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/decoder/example_frames.h"

namespace {

using kestrin::ComState;
using kestrin::FrameStep;
using kestrin_test::Bytes;
using kestrin_test::with_crc;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Runs the whole input through one fresh ComState, so a frame's outcome can depend on the bytes
// before it. The message is copied as soon as frame_ready is returned, because the same reader
// then goes on to the next frame. Input that ends inside a frame adds nothing to the result.
std::vector<Bytes> delivered(const Bytes& input) {
    ComState cs;
    std::vector<Bytes> frames;
    for (const std::uint8_t b : input) {
        if (kestrin::frame_reader_step(cs, b) == FrameStep::frame_ready) {
            frames.push_back(cs.message);
        }
    }
    return frames;
}

// 0x70 as a length byte: 112 bytes in all, the rest filler.
Bytes length_0x70_frame() {
    // The total is 2 header bytes, 109 filler bytes and 1 CRC byte, which makes 112 or 0x70. The
    // filler wraps modulo 256 in the cast.
    Bytes f = {0x70, 0x70};
    for (int i = 0; i < 109; ++i) {
        f.push_back(static_cast<std::uint8_t>(i * 7));
    }
    return with_crc(f);
}

// The frames are compared as a whole list, so a missing, extra or reordered frame fails the case.
// The name appears only in the failure message.
struct ReaderCase {
    std::string name;
    Bytes input;
    std::vector<Bytes> frames;
};

TEST(FrameReader, DeliversExactlyTheGoodFrames) {
    const Bytes a = {0x70, 0x04, 0x01, 0x34};
    const Bytes b = {0x70, 0x04, 0x06, 0x21};
    const Bytes big = length_0x70_frame();
    // The length byte counts the sync byte, itself and the CRC, so 3 is the smallest length that
    // gives a frame, and 0, 1 and 2 are abandoned.
    const ReaderCase cases[] = {
        {"good frame", a, {a}},
        {"crc failure, next byte is a sync candidate",
         {0x70, 0x04, 0x01, 0x35, 0x70, 0x04, 0x06, 0x21},
         {b}},
        {"junk skipped a byte at a time", {0x00, 0xFF, 0x70, 0x04, 0x06, 0x21}, {b}},
        {"length 0 abandons", cat({{0x70, 0x00}, a}), {a}},
        {"length 1 abandons", cat({{0x70, 0x01}, a}), {a}},
        {"length 2 abandons, next 0x70 starts anew", {0x70, 0x02, 0x70, 0x04, 0x01, 0x34}, {a}},
        {"0x70 taken as length 112", cat({big, b}), {big, b}},
        {"no payload", {0x70, 0x03, 0xAB}, {{0x70, 0x03, 0xAB}}},
        {"length of no frame kind",
         {0x70, 0x05, 0x00, 0x00, 0xF2},
         {{0x70, 0x05, 0x00, 0x00, 0xF2}}},
        // A length-8 frame swallows a, fails its CRC; nothing inside it is searched again.
        {"good frame inside a failed one is lost", cat({{0x70, 0x08}, a, {0x00, 0x00}, b}), {b}},
        {"0x70 in payload and CRC position is data",
         cat({{0x70, 0x05, 0x70, 0x61, 0x70}, b}),
         {{0x70, 0x05, 0x70, 0x61, 0x70}, b}},
        {"back to back", cat({a, b, a}), {a, b, a}},
        {"truncated frame delivers nothing", {0x70, 0x04, 0x01}, {}},
    };
    for (const ReaderCase& c : cases) {
        EXPECT_EQ(delivered(c.input), c.frames) << c.name;
    }
}

// One outcome is expected per input byte. For example, 0x70 0x02 gives started then abandoned, and
// 0x70 0x03 0xAB gives started, collecting, frame_ready.
TEST(FrameReader, ReportsWhatEachByteDid) {
    const Bytes input = {0x00, 0x70, 0x02, 0x70, 0x03, 0xAB, 0x70, 0x04, 0x01, 0x35, 0x70};
    const std::vector<FrameStep> expected = {
        FrameStep::skipped,    FrameStep::started,     FrameStep::abandoned, FrameStep::started,
        FrameStep::collecting, FrameStep::frame_ready, FrameStep::started,   FrameStep::collecting,
        FrameStep::collecting, FrameStep::crc_failed,  FrameStep::started,
    };
    ComState cs;
    std::vector<FrameStep> steps;
    for (const std::uint8_t b : input) {
        steps.push_back(kestrin::frame_reader_step(cs, b));
    }
    EXPECT_EQ(steps, expected);
    // The final 0x70 only started a frame, so the reader is waiting for its length byte.
    EXPECT_EQ(cs.s, ComState::read_length);
}

TEST(FrameReader, CollectsToTheFullLengthBeforeTesting) {
    const Bytes big = length_0x70_frame();
    ComState cs;
    // Stops one byte short of the end, so the CRC byte is left for the frame_ready check below.
    for (std::size_t i = 0; i + 1 < big.size(); ++i) {
        const FrameStep step = kestrin::frame_reader_step(cs, big[i]);
        ASSERT_TRUE(step == FrameStep::started || step == FrameStep::collecting) << "byte " << i;
    }
    EXPECT_EQ(cs.len, 112);
    EXPECT_EQ(kestrin::frame_reader_step(cs, big.back()), FrameStep::frame_ready);
    // The completed frame can still be read from the message after the state has gone back to
    // seek_sync.
    EXPECT_EQ(cs.message, big);
    EXPECT_EQ(cs.s, ComState::seek_sync);
}

TEST(FrameReader, LongestFrameKeepsTheBufferAt255) {
    Bytes f = {0x70, 0xFF};
    // 254 bytes plus the CRC make 255, the largest total a one-byte length can state.
    f.resize(254, 0x70);
    f = with_crc(f);
    ComState cs;
    std::vector<Bytes> frames;
    for (const std::uint8_t b : f) {
        if (kestrin::frame_reader_step(cs, b) == FrameStep::frame_ready) {
            frames.push_back(cs.message);
        }
        // Checked after every byte, so growth past the limit is caught while collecting and not
        // just at the end.
        ASSERT_LE(cs.message.size(), 255u);
    }
    // Exactly one frame is expected, which also shows that none of the 0x70 filler bytes began
    // another.
    EXPECT_EQ(frames, std::vector<Bytes>{f});
}

// frame_reader_take is a shortcut through the collecting steps: fed in
// chunks of any size, a reader that takes what it can and steps the rest
// delivers the same frames and counts the same steps as one stepping every
// byte, frames cut at chunk ends and the longest frame included.
TEST(FrameReader, TakingFrameBodiesWholeChangesNothing) {
    Bytes longest = {0x70, 0xFF};
    longest.resize(254, 0x70);
    const Bytes input = cat({{0x00, 0x70, 0x02, 0x70, 0x03, 0xAB},
                             length_0x70_frame(),
                             {0x70, 0x08, 0x70, 0x04, 0x01, 0x34, 0x00, 0x00},
                             kestrin_test::ecef_pos_velocity_status,
                             with_crc(longest),
                             {0x70, 0x04, 0x01, 0x35},
                             kestrin_test::llh_pos,
                             {0x70, 0x43, 0x01}});
    // Counters start at zero and are indexed by the numeric value of FrameStep.
    std::vector<std::size_t> expected_steps(kestrin::frame_step_count);
    ComState ref;
    for (const std::uint8_t b : input) {
        ++expected_steps[static_cast<std::size_t>(kestrin::frame_reader_step(ref, b))];
    }
    const std::vector<Bytes> expected = delivered(input);
    // The five are the 3-byte frame, the 112-byte frame, the status frame, the longest frame and
    // llh_pos. The length-8 frame and the one ending in 0x35 fail their CRC, and the last three
    // bytes are an unfinished frame.
    ASSERT_EQ(expected.size(), 5u);
    // The status frame is 67 bytes long, so even a chunk of 66 cannot hold it whole, while the
    // last size passes everything at once.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                    std::size_t{66}, input.size()}) {
        ComState cs;
        std::vector<Bytes> frames;
        std::vector<std::size_t> steps(kestrin::frame_step_count);
        for (std::size_t at = 0; at < input.size(); at += chunk) {
            const std::size_t end = std::min(at + chunk, input.size());
            for (std::size_t i = at; i < end; ++i) {
                const std::size_t taken = kestrin::frame_reader_take(cs, &input[i], end - i);
                // Bytes taken in bulk return no FrameStep, so they are counted here as the
                // collecting steps they stand for.
                steps[static_cast<std::size_t>(FrameStep::collecting)] += taken;
                i += taken;
                // When the take used up the chunk, input[i] would belong to the next chunk, or lie
                // past the end of the input after the last one.
                if (i == end) {
                    break;
                }
                const FrameStep step = kestrin::frame_reader_step(cs, input[i]);
                ++steps[static_cast<std::size_t>(step)];
                if (step == FrameStep::frame_ready) {
                    frames.push_back(cs.message);
                }
            }
        }
        EXPECT_EQ(frames, expected) << "chunks of " << chunk;
        EXPECT_EQ(steps, expected_steps) << "chunks of " << chunk;
        // The input ends inside a frame, so these two checks compare a partly collected message as
        // well as the state.
        EXPECT_EQ(cs.s, ref.s);
        EXPECT_EQ(cs.message, ref.message);
    }
}

}  // namespace
