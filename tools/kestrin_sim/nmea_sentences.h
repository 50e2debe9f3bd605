#pragma once
// The standard NMEA 0183 sentences of UART 1 (talker GP), built from the same
// Fix as the binary frames, each completed with checksum and CR LF. Times are
// UTC; heights are above the ellipsoid (no geoid model, separation 0).
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kestrin_sim/fix.h"

namespace kestrin::sim {

std::string gga_sentence(const Fix& fix);
std::string gsa_sentence(const Fix& fix);
std::string gll_sentence(const Fix& fix);
std::string rmc_sentence(const Fix& fix);
std::string vtg_sentence(const Fix& fix);
std::vector<std::string> gsv_sentences(const Fix& fix);  // four satellites each

// The sentences the second sentence mask selects, in bit order: bit 0 GGA,
// 1 GSA, 2 GLL, 3 RMC, 4 VTG, 5 GSV.
std::string standard_sentences(std::uint8_t mask2, const Fix& fix);

}  // namespace kestrin::sim
