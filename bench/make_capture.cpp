// Writes a synthetic capture of the receiver's binary output to standard
// output, for measuring kestrin_decode end to end:
//   make_capture MEGABYTES [mixed | status]
// mixed: one epoch a second of each position kind, a settings report every
// minute, an error report now and then, 1 frame in 200 with a bad CRC and a
// few junk bytes; status: ECEF_POS_VELOCITY_STATUS frames only (the most
// record text per input byte).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "decoder/crc8.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low bytes of v, lowest first, and drops the rest. Negative values arrive in two's
// complement: -4000 in 3 bytes becomes 60 F0 FF.
void put_le(Bytes& f, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// Completes a frame that has everything but its CRC. The length must be set first because the CRC
// covers it; the added 1 counts the CRC byte, so 66 bytes give length 67.
void seal(Bytes& f) {
    f[1] = static_cast<std::uint8_t>(f.size() + 1);
    f.push_back(kestrin::crc8(f.data(), f.size()));
}

struct Epoch {
    std::uint64_t tow_raw;  // 2^-26 s
    unsigned wn;
    std::int32_t pos[3];
    std::uint8_t status;
};

// The length selects the layout: 23 has its own, while 24, 35 and 67 share a beginning and each
// longer one adds fields. seal writes the length from the bytes really appended, so the fields
// must add up to the length asked for.
Bytes position_frame(const Epoch& e, std::uint8_t length, std::mt19937& rng) {
    Bytes f = {0x70, 0};
    put_le(f, e.tow_raw & 0xFFFFFFFFFFull, 5);
    // The top 6 bits of the 46-bit time share this byte with bits 8 and 9 of the week. Week 300 is
    // 0x12C, so 0x40 is added here and 0x2C follows in the next byte.
    f.push_back(static_cast<std::uint8_t>(((e.tow_raw >> 40) & 0x3F) | ((e.wn >> 8) << 6)));
    f.push_back(static_cast<std::uint8_t>(e.wn & 0xFF));
    if (length == 23) {
        put_le(f, static_cast<std::uint32_t>(50 * (1 << 23) + e.pos[0] % 4096), 4);
        put_le(f, static_cast<std::uint32_t>(-14 * (1 << 23) + e.pos[1] % 4096), 4);
        put_le(f, static_cast<std::uint32_t>(1200 + e.pos[2] % 64), 3);
        f.push_back(static_cast<std::uint8_t>(4 + rng() % 12));
        f.push_back(e.status);
        seal(f);
        return f;
    }
    for (const std::int32_t p : e.pos) {
        put_le(f, static_cast<std::uint32_t>(p), 4);
    }
    f.push_back(static_cast<std::uint8_t>(4 + rng() % 12));
    f.push_back(e.status);
    if (length >= 35) {
        for (int i = 0; i < 3; ++i) {
            // Signed values from -4000 to 3999, cut to 24 bits.
            put_le(f, static_cast<std::uint32_t>(static_cast<int>(rng() % 8000) - 4000), 3);
        }
        f.push_back(static_cast<std::uint8_t>(6 + rng() % 12));
        f.push_back(static_cast<std::uint8_t>(110 + rng() % 20));
    }
    if (length == 67) {
        for (int k = 0; k < 15; ++k) {
            f.push_back(static_cast<std::uint8_t>(1 + rng() % 32));
            f.push_back(static_cast<std::uint8_t>(rng()));
        }
        f.push_back(static_cast<std::uint8_t>(160 + rng() % 10));
        f.push_back(static_cast<std::uint8_t>(rng() % 80));
    }
    seal(f);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::atoi(argv[1]) <= 0) {
        std::fputs("usage: make_capture MEGABYTES [mixed | status]\n", stderr);
        return 2;
    }
    // A megabyte is 1,000,000 bytes here. Whole epochs are written, so the output can end slightly
    // above the target.
    const std::uint64_t target = std::uint64_t(std::atoi(argv[1])) * 1000000u;
    const bool status_only = argc > 2 && std::strcmp(argv[2], "status") == 0;
    // A fixed seed makes the same arguments give the same capture.
    std::mt19937 rng(2024);
    Epoch e{std::uint64_t{345600} << 26, 300, {1018880128, -256000064, 1271296000}, 0x35};
    std::uint64_t written = 0;
    std::uint64_t seconds = 0;
    Bytes chunk;
    const std::uint8_t kinds[] = {23, 24, 35, 67};
    while (written < target) {
        chunk.clear();
        if (!status_only && seconds % 60 == 0) {
            // This frame is constant and bypasses seal, so a change to its bytes needs a new last
            // byte too.
            const Bytes settings = {0x70, 0x0C, 0x41, 0x30, 0x30, 0x31,
                                    0x03, 0x04, 0x01, 0x00, 0x01, 0x73};
            chunk.insert(chunk.end(), settings.begin(), settings.end());
        }
        if (!status_only && rng() % 500 == 0) {
            Bytes err = {0x70, 0x04, static_cast<std::uint8_t>(1 + rng() % 6)};
            err.push_back(kestrin::crc8(err.data(), err.size()));
            chunk.insert(chunk.end(), err.begin(), err.end());
            // Stays below 0x70, so junk never looks like the start of a frame.
            chunk.push_back(static_cast<std::uint8_t>(rng() % 0x70));  // junk
        }
        for (const std::uint8_t len : kinds) {
            if (status_only && len != 67) {
                continue;
            }
            Bytes f = position_frame(e, len, rng);
            if (rng() % 200 == 0) {
                // XOR with a nonzero value always changes the CRC, and the frame keeps its length.
                // This happens in status mode too.
                f.back() ^= 0x5A;
            }
            chunk.insert(chunk.end(), f.begin(), f.end());
        }
        ++seconds;
        // One second in units of 2^-26 s.
        e.tow_raw += std::uint64_t{1} << 26;
        for (std::int32_t& p : e.pos) {
            // Each coordinate drifts by -256 to 255 per epoch.
            p += static_cast<std::int32_t>(rng() % 512) - 256;
        }
        // Keeps the high four bits and redraws the low four as 4 to 11, which cannot carry into
        // the high ones.
        e.status = static_cast<std::uint8_t>((e.status & 0xF0) | (4 + rng() % 8));
        std::fwrite(chunk.data(), 1, chunk.size(), stdout);
        written += chunk.size();
    }
    // Output still buffered is written here, and a failed flush gives exit code 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
