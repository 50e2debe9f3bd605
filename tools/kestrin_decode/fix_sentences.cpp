#include "tools/kestrin_decode/fix_sentences.h"

#include "decoder/nmea_fields.h"
#include "decoder/number_text.h"

namespace kestrin {

namespace {

// What each position state says in the fields that grade a fix.
struct StateFields {
    const char* gga_quality;  // 0 invalid, 1 GPS fix, 6 estimated (dead reckoning)
    const char* rmc_status;   // A valid, V warning
    const char* mode;         // RMC mode indicator: N none, E estimated, A autonomous
    const char* gsa_fix;      // 1 none, 3 3D
};

// Indexed by pos_stat: "No pos", "Propag pos", "GPS pos", "Verif GPS pos".
constexpr StateFields state_fields[] = {
    {"0", "V", "N", "1"},
    {"6", "V", "E", "3"},
    {"1", "A", "A", "3"},
    {"1", "A", "A", "3"},
};

const StateFields& state_of(const NavFix& f) {
    // A fix that has no place says "none" whatever its state.
    return state_fields[f.has_position ? f.pos_stat : 0];
}

std::string position(const NavFix& f) {
    if (!f.has_position) {
        return ",,,";
    }
    return nmea_latitude(f.where.lat, minute_decimals) + "," +
           nmea_longitude(f.where.lon, minute_decimals);
}

// PDOP is a multiple of 0.25: two decimals give it exactly.
std::string pdop_text(const NavFix& f) {
    return f.has_pdop ? fixed(f.pdop, 0, 2) : std::string();
}

}  // namespace

std::string gga_sentence(const NavFix& f) {
    // The receiver reports PDOP only. HDOP is never larger than PDOP, so the
    // PDOP stands in the HDOP field: a bound that never flatters the fix.
    const std::string height = f.has_position ? fixed(f.where.h, 0, 2) + ",M,0.0,M" : ",,,";
    return nmea_sentence("GPGGA," + nmea_time(f.utc) + "," + position(f) + "," +
                         state_of(f).gga_quality + "," + zero_padded(f.sats, 2) + "," +
                         (f.has_position ? pdop_text(f) : std::string()) + "," + height + ",,");
}

std::string rmc_sentence(const NavFix& f) {
    const StateFields& s = state_of(f);
    std::string motion = ",";
    if (f.has_velocity) {
        motion = fixed(f.track.speed * knots_per_mps, 0, 2) + "," +
                 fixed(f.track.course, 0, course_decimals);
    }
    return nmea_sentence("GPRMC," + nmea_time(f.utc) + "," + s.rmc_status + "," + position(f) +
                         "," + motion + "," + nmea_date(f.utc) + ",,," + s.mode);
}

std::string gsa_sentence(const NavFix& f) {
    std::string body = std::string("GPGSA,A,") + state_of(f).gsa_fix;
    std::vector<int> used;
    if (f.has_channels) {
        for (const ChannelEntry& c : f.channels) {
            if (c.pvt) {
                used.push_back(c.prn);
            }
        }
    }
    body += gsa_prn_fields(used);
    // HDOP and VDOP are not known apart from the PDOP: left empty. Without
    // a fix there is no dilution of precision to state.
    return nmea_sentence(body + "," + (f.has_position ? pdop_text(f) : std::string()) + ",,");
}

std::vector<std::string> gsv_sentences(const NavFix& f) {
    if (!f.has_channels) {
        return {};
    }
    // Elevation and azimuth are not sent by the receiver: empty. A C/N0 of
    // 0 is a channel not tracking, which the standard writes as an empty
    // signal field.
    std::vector<GsvSatellite> in_view;
    for (const ChannelEntry& c : f.channels) {
        if (c.prn != 0) {
            in_view.push_back({zero_padded(c.prn, 2), "", "",
                               c.cn0 != 0 ? zero_padded(c.cn0, 2) : std::string()});
        }
    }
    std::vector<std::string> bodies = gsv_bodies(in_view);
    if (bodies.empty()) {
        bodies.push_back("GPGSV,1,1,00");  // channels, but none in view
    }
    std::vector<std::string> out;
    for (const std::string& body : bodies) {
        out.push_back(nmea_sentence(body));
    }
    return out;
}

std::string zda_sentence(const NavFix& f) {
    // Local zone hours and minutes: 00,00, the time being UTC.
    const CivilTime& t = f.utc;
    return nmea_sentence("GPZDA," + nmea_time(t) + "," + zero_padded(t.day, 2) + "," +
                         zero_padded(t.month, 2) + "," + zero_padded(t.year, 4) + ",00,00");
}

// A feed's order is what makes gpsd (3.22, watched with gpspipe -w) report
// each epoch once. gpsd learns where a cycle ends: when a sentence brings a
// new time, the sentence before it is taken as a cycle's end from then on,
// and every later sentence of that type sends a report. So
// - the epoch starts with RMC, whose time gpsd takes in every state; it
//   ignores the time of a GGA without a fix (and, once it has seen one, of
//   the GGAs with a fix after it), and with GGA first the RMC after it saw
//   the new time, made GGA a cycle's end, and from the first loss of fix on
//   every epoch gave two reports (at GGA without speed, at the end with it);
// - the epoch ends with ZDA whatever the frame kind (with or without GSV), so
//   only one sentence type ever ends a cycle. ZDA also carries the full date,
//   which gives gpsd the time while the receiver has no fix.
// The feed's first epoch with a GPS fix starts with GGA: while gpsd learns
// its cycle it reports at every sentence, and an RMC before any GGA gave a
// 2D fix; with no time before it, that epoch teaches gpsd no cycle's end.
// A record keeps GGA first throughout: GPSBabel pairs each RMC with the GGA
// of the order it met first, and a record that changed order after its
// first epoch had its points shifted by one epoch.
std::string fix_sentences(const NavFix& f, EpochOrder order) {
    const bool gga_first =
        order == EpochOrder::record ||
        (order == EpochOrder::feed_start && std::string(state_of(f).gga_quality) == "1");
    std::string out =
        gga_first ? gga_sentence(f) + rmc_sentence(f) : rmc_sentence(f) + gga_sentence(f);
    out += gsa_sentence(f);
    for (const std::string& s : gsv_sentences(f)) {
        out += s;
    }
    return order == EpochOrder::record ? out : out + zda_sentence(f);
}

}  // namespace kestrin
