#pragma once
// One good frame as one JSON object (one line, no line end), for
// kestrin_decode --json: the kind's name and every decoded value in
// engineering units, the unit in the key (tow_s, lat_deg, x_m, vx_mps,
// rx_u_v, temp_c, ...); codes beside their names from the message set's
// tables (null for a code outside its table); the status byte and its bits;
// for ECEF_POS_VELOCITY_STATUS the 15 channels as an array of objects.
// A frame whose length names no kind gives its length and bytes in hex.
#include <cstddef>
#include <cstdint>
#include <string>

#include "decoder/message_set.h"

namespace kestrin {

class FrameJson {
  public:
    // The object of good frame m of n bytes.
    std::string operator()(const std::uint8_t* m, std::size_t n) const;
};

}  // namespace kestrin
