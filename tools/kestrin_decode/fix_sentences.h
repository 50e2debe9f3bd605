#pragma once
// The standard NMEA 0183 sentences (talker GP) of one position frame, for
// kestrin_decode --nmea and whatever reads NMEA (gpsd, navigation programs):
// GGA, RMC, GSA and, when the frame carries the channels, GSV; a live feed
// for gpsd has them in another order and adds ZDA. Each sentence
// is complete with "$", checksum and CR LF. docs/kestrin_decode.md lists where
// every field comes from and which fields stay empty.
#include <string>
#include <vector>

#include "tools/kestrin_decode/nav_fix.h"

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

// How an epoch's sentences are laid out (fix_sentences.cpp says why).
enum class EpochOrder {
    record,      // GGA, RMC, GSA, GSV: a file, read by converters such as GPSBabel
    feed,        // RMC, GGA, GSA, GSV, ZDA: a live feed, read by gpsd
    feed_start,  // a feed's first epoch: GGA before RMC when it has a GPS fix
};

std::string fix_sentences(const NavFix& f, EpochOrder order = EpochOrder::record);

}  // namespace kestrin
