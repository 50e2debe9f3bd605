#pragma once
// Fields of the standard NMEA 0183 sentences, written the same way wherever
// sentences are made (the simulator's UART 1, kestrin_decode --nmea): whole
// numbers with leading zeros, angles as degrees and decimal minutes with a
// hemisphere letter, and speed and course over the ground from an ECEF
// velocity. Independent of the locale.
#include <string>
#include <vector>

#include "decoder/utc_time.h"
#include "decoder/wgs84.h"

namespace kestrin {

constexpr double knots_per_mps = 3600.0 / 1852.0;

// v with at least width digits, leading zeros after any sign: "07", "-03".
std::string zero_padded(long long v, int width);

// "ddmm.mmmmm,N" and "dddmm.mmmmm,E": whole degrees, then minutes with the
// given decimals, then the hemisphere. Rounded once, so 59.999999 minutes
// carry into the degrees; a value that rounds to zero takes the positive
// letter (the equator is "N", the prime meridian "E").
std::string nmea_latitude(double deg, int minute_decimals);
std::string nmea_longitude(double deg, int minute_decimals);

// "hhmmss.ss" and "ddmmyy" of a UTC time.
std::string nmea_time(const CivilTime& t);
std::string nmea_date(const CivilTime& t);

// A whole sentence from its body, the text between "$" and "*": "$", the
// body, "*", its checksum, CR LF.
std::string nmea_sentence(const std::string& body);

// The twelve satellite fields of a GSA sentence, each after its comma: the
// PRNs of the satellites used in the solution, in the order given, then
// empty fields. A PRN of 0 (a channel without a satellite) is no satellite;
// PRNs beyond the twelfth are left out.
constexpr int gsa_prn_slots = 12;
std::string gsa_prn_fields(const std::vector<int>& used_prns);

// One satellite of a GSV sentence: its four fields as they are written (an
// unknown one empty).
struct GsvSatellite {
    std::string prn, elevation, azimuth, snr;
};

// The bodies ("GPGSV,..." without "$" and checksum) of the GSV sentences
// for these satellites in view, four a sentence; none for none.
std::vector<std::string> gsv_bodies(const std::vector<GsvSatellite>& in_view);

struct GroundTrack {
    double speed = 0;   // m/s over the ground
    double course = 0;  // deg from true north, 0 to below 360, rounded to course_decimals
};

// The horizontal part of an ECEF velocity at a point. The course is rounded
// to course_decimals before it is put into range, so that a course just west
// of north reads 0 and never 360.
GroundTrack ground_track(const Geodetic& at, double vx, double vy, double vz, int course_decimals);

}  // namespace kestrin
