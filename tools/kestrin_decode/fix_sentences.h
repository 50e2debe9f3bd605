#pragma once
// The standard NMEA 0183 sentences (talker GP) of one position frame, for
// kestrin_decode --nmea and whatever reads NMEA (gpsd, navigation programs):
// RMC, GGA, GSA, when the frame carries the channels GSV, and ZDA. Each sentence
// is complete with "$", checksum and CR LF. docs/kestrin_decode.md lists where
// every field comes from and which fields stay empty.
#include <string>
#include <vector>

#include "nav_fix.h"

namespace kestrin {

// Decimals of the minutes of latitude and longitude (0.00001' is 1.9 cm,
// about the LLH frame's resolution) and of the heights.
constexpr int minute_decimals = 5;

std::string gga_sentence(const NavFix& f);
std::string rmc_sentence(const NavFix& f);
std::string gsa_sentence(const NavFix& f);
// Four satellites a sentence; one sentence saying 0 in view when no channel
// holds a PRN; nothing without channels.
std::vector<std::string> gsv_sentences(const NavFix& f);

// Date and UTC time; the local zone is given as 00,00.
std::string zda_sentence(const NavFix& f);

// The epoch's sentences in the order gpsd needs to report it once: RMC, GGA,
// GSA, the GSV sentences, ZDA.
std::string fix_sentences(const NavFix& f);

}  // namespace kestrin
