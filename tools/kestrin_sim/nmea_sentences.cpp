/*
 * Turns one Fix into NMEA text. Each builder joins its fields into a body without "$" or checksum,
 * and nmea_sentence() completes it; standard_sentences() picks the builders by mask bit and joins
 * their output. Two tests on the Fix, position_known and a PDOP above zero, decide which fields
 * stay blank and which quality, status or mode is shown. Nothing is kept between calls.
 */
#include "tools/kestrin_sim/nmea_sentences.h"

#include <cmath>
#include <cstdlib>

#include "decoder/nmea_fields.h"
#include "decoder/number_text.h"
#include "tools/kestrin_sim/gps_time.h"
#include "tools/kestrin_sim/orbit.h"

namespace kestrin::sim {

namespace {

constexpr double kmh_per_mps = 3.6;

bool has_solution(const Fix& fix) {
    return fix.pdop > 0;
}

// Four empty fields while no position is known.
std::string position(const Fix& fix) {
    if (!fix.position_known) {
        return ",,,";
    }
    return nmea_latitude(fix.lat, 4) + "," + nmea_longitude(fix.lon, 4);
}

// A value shown only while a position is known.
std::string known(const Fix& fix, const std::string& text) {
    return fix.position_known ? text : std::string();
}

std::string utc_time(const Fix& fix) {
    return nmea_time(utc_from_gps(fix.gps_seconds));
}

std::string utc_date(const Fix& fix) {
    return nmea_date(utc_from_gps(fix.gps_seconds));
}

std::string one_decimal(double v) {
    return fixed(v, 0, 1);
}

// Horizontal and vertical parts of the PDOP, in a fixed ratio; the receiver
// reports only PDOP and GDOP.
double hdop(const Fix& fix) {
    // The factors 0.6 and 0.8 fit together because 0.36 + 0.64 = 1: a PDOP of 2.0 gives HDOP 1.2
    // and VDOP 1.6, whose squares add up to 4.0 again. Changing one means changing the other.
    return fix.pdop * 0.6;
}
double vdop(const Fix& fix) {
    return fix.pdop * 0.8;
}

GroundTrack ground_track(const Fix& fix) {
    // The qualified name is needed: the one-argument function of the same name hides the outer one
    // here.
    return kestrin::ground_track({fix.lat, fix.lon, fix.h}, fix.vx, fix.vy, fix.vz, 1);
}

// Status and mode of GLL and RMC: a satellite solution is valid and
// autonomous; a propagated one is flagged as estimated; none at all (after
// a start) as not valid.
std::string status_and_mode(const Fix& fix) {
    // The result is one status character, a comma and one mode character. RMC and VTG cut it at
    // offsets 0 and 2, so that width must stay.
    if (!fix.position_known) {
        return "V,N";
    }
    return has_solution(fix) ? "A,A" : "V,E";
}

}  // namespace

std::string gga_sentence(const Fix& fix) {
    const char* quality = !fix.position_known ? "0" : has_solution(fix) ? "1" : "6";
    // A propagated fix keeps its position and height but has no HDOP to show, so the field is
    // empty rather than 0.0.
    const std::string hdop_text = has_solution(fix) ? one_decimal(hdop(fix)) : "";
    return nmea_sentence("GPGGA," + utc_time(fix) + "," + position(fix) + "," + quality + "," +
                         zero_padded(fix.sats, 2) + "," + hdop_text + "," +
                         known(fix, one_decimal(fix.h)) + ",M," + known(fix, "0.0") + ",M,,");
}

std::string gsa_sentence(const Fix& fix) {
    std::string body = std::string("GPGSA,A,") + (has_solution(fix) ? "3" : "1");
    std::vector<int> used;
    for (const TrackedChannel& c : fix.channels) {
        // Only channels with pvt set are listed here, while GSV lists each channel that has a PRN.
        if (c.pvt) {
            used.push_back(c.prn);
        }
    }
    body += gsa_prn_fields(used);
    if (has_solution(fix)) {
        body += "," + one_decimal(fix.pdop) + "," + one_decimal(hdop(fix)) + "," +
                one_decimal(vdop(fix));
    } else {
        // Three commas keep the places of PDOP, HDOP and VDOP, so the number of fields does not
        // change.
        body += ",,,";
    }
    return nmea_sentence(body);
}

std::string gll_sentence(const Fix& fix) {
    return nmea_sentence("GPGLL," + position(fix) + "," + utc_time(fix) + "," +
                         status_and_mode(fix));
}

std::string rmc_sentence(const Fix& fix) {
    const GroundTrack g = ground_track(fix);
    const std::string status_mode = status_and_mode(fix);
    // Time and date derive from the same gps_seconds and so change day together. The two empty
    // fields after the date are the magnetic variation and its direction.
    return nmea_sentence("GPRMC," + utc_time(fix) + "," + status_mode.substr(0, 1) + "," +
                         position(fix) + "," + known(fix, one_decimal(g.speed * knots_per_mps)) +
                         "," + known(fix, one_decimal(g.course)) + "," + utc_date(fix) + ",,," +
                         status_mode.substr(2));
}

std::string vtg_sentence(const Fix& fix) {
    const GroundTrack g = ground_track(fix);
    // The magnetic course stays empty. The one speed appears twice, in knots and in km/h: 10 m/s
    // gives 36.0 in the K field.
    return nmea_sentence("GPVTG," + known(fix, one_decimal(g.course)) + ",T,,M," +
                         known(fix, one_decimal(g.speed * knots_per_mps)) + ",N," +
                         known(fix, one_decimal(g.speed * kmh_per_mps)) + ",K," +
                         status_and_mode(fix).substr(2));
}

std::vector<std::string> gsv_sentences(const Fix& fix) {
    std::vector<GsvSatellite> in_view;
    for (const TrackedChannel& c : fix.channels) {
        if (c.prn != 0) {
            // The remainder is taken after rounding, since an azimuth of 359.7 rounds to 360 and
            // has to appear as 000.
            in_view.push_back({zero_padded(c.prn, 2), zero_padded(std::lround(c.elevation), 2),
                               zero_padded(std::lround(c.azimuth) % 360, 3),
                               zero_padded(c.cn0, 2)});
        }
    }
    std::vector<std::string> out;
    for (const std::string& body : gsv_bodies(in_view)) {
        out.push_back(nmea_sentence(body));
    }
    return out;
}

std::string standard_sentences(std::uint8_t mask2, const Fix& fix) {
    using Build = std::string (*)(const Fix&);
    struct Entry {
        std::uint8_t bit;
        Build build;
    };
    // Row order is output order: mask 0x09 gives GGA, then RMC. Bits 6 and 7 match no row. GSV
    // needs the lambda because it yields several sentences where Build returns one string.
    static const Entry table[] = {
        {0x01, gga_sentence},
        {0x02, gsa_sentence},
        {0x04, gll_sentence},
        {0x08, rmc_sentence},
        {0x10, vtg_sentence},
        {0x20,
         [](const Fix& f) {
             std::string all;
             for (const std::string& s : gsv_sentences(f)) {
                 all += s;
             }
             return all;
         }},
    };
    std::string out;
    for (const Entry& e : table) {
        if ((mask2 & e.bit) != 0) {
            out += e.build(fix);
        }
    }
    return out;
}

}  // namespace kestrin::sim
