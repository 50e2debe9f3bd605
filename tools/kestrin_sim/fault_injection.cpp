/*
 * Builds the bytes sent for a frame: optional junk, then the frame, then an optional change to its
 * CRC, each drawn from the one generator in FaultState.
 */
#include "tools/kestrin_sim/fault_injection.h"

#include "decoder/frame_reader.h"

namespace kestrin::sim {

void send_frame(FaultState& fs, const Frame& frame, std::string& out) {
    if (frame.empty()) {
        return;
    }
    // A zero rate skips the draw, so the generator does not advance for a fault that is off.
    if (fs.rates.noise > 0 && fs.rng.chance(fs.rates.noise)) {
        const int n = 1 + fs.rng.below(noise_burst_max);
        for (int i = 0; i < n; ++i) {
            auto junk = static_cast<std::uint8_t>(fs.rng.below(256));
            if (junk == kestrin::frame_sync) {
                junk = 0x00;
            }
            out += static_cast<char>(junk);
        }
    }
    // Taken after the junk, so the CRC index below holds whatever out already contained.
    const std::size_t at = out.size();
    out.append(frame.begin(), frame.end());
    if (fs.rates.corrupt > 0 && fs.rng.chance(fs.rates.corrupt)) {
        // Any non-zero XOR makes the CRC byte wrong.
        out[at + frame.size() - 1] =
            static_cast<char>(frame.back() ^ static_cast<std::uint8_t>(1 + fs.rng.below(255)));
    }
}

}  // namespace kestrin::sim
