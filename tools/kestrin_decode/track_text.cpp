#include "track_text.h"

#include <cmath>

#include "nmea_fields.h"
#include "number_text.h"

namespace kestrin {

namespace {

// Eight decimals of a degree are a millimetre; heights to the millimetre.
constexpr int degree_decimals = 8;
constexpr int height_decimals = 3;

std::string kml_coordinate(const NavFix& f) {
    return fixed(f.where.lon, 0, degree_decimals) + "," + fixed(f.where.lat, 0, degree_decimals) +
           "," + fixed(f.where.h, 0, height_decimals) + "\n";
}

std::string kml_placemark_head(int number, const NavFix& first) {
    return "<Placemark><name>Segment " + whole(number) + " from " + iso_utc(first.utc) +
           "</name>\n";
}

}  // namespace

std::string iso_utc(const CivilTime& t) {
    return whole(t.year) + "-" + zero_padded(t.month, 2) + "-" + zero_padded(t.day, 2) + "T" +
           zero_padded(t.hour, 2) + ":" + zero_padded(t.minute, 2) + ":" +
           zero_padded(t.second, 2) + "." + zero_padded(t.centisecond, 2) + "Z";
}

std::string TrackText::begin() const {
    if (format_ == TrackFormat::kml) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
               "<Document><name>Kestrin track</name>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"kestrin_decode\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
           "<trk><name>Kestrin track</name>\n";
}

std::string TrackText::add(const NavFix& f) {
    if (!f.has_position) {
        return close_segment();
    }
    ++points_;
    std::string out;
    if (!in_segment_) {
        in_segment_ = true;
        ++segments_;
        if (format_ == TrackFormat::kml) {
            first_ = f;
            first_waiting_ = true;
            return out;  // possibly the segment closed above
        }
        out += "<trkseg>\n";
    }
    if (format_ == TrackFormat::gpx) {
        out += "<trkpt lat=\"" + fixed(f.where.lat, 0, degree_decimals) + "\" lon=\"" +
               fixed(f.where.lon, 0, degree_decimals) + "\"><ele>" +
               fixed(f.where.h, 0, height_decimals) + "</ele><time>" + iso_utc(f.utc) +
               "</time><sat>" + whole(f.sats) + "</sat>";
        if (f.has_pdop) {
            out += "<pdop>" + fixed(f.pdop, 0, 2) + "</pdop>";
        }
        return out + "</trkpt>\n";
    }
    if (first_waiting_) {
        first_waiting_ = false;
        out += kml_placemark_head(segments_, first_) +
               "<LineString><altitudeMode>absolute</altitudeMode><coordinates>\n" +
               kml_coordinate(first_);
    }
    return out + kml_coordinate(f);
}

std::string TrackText::close_segment() {
    if (!in_segment_) {
        return {};
    }
    in_segment_ = false;
    if (format_ == TrackFormat::gpx) {
        return "</trkseg>\n";
    }
    if (first_waiting_) {
        first_waiting_ = false;
        return kml_placemark_head(segments_, first_) +
               "<Point><altitudeMode>absolute</altitudeMode><coordinates>" +
               kml_coordinate(first_) + "</coordinates></Point></Placemark>\n";
    }
    return "</coordinates></LineString></Placemark>\n";
}

std::string TrackText::tail() const {
    TrackText copy = *this;
    return copy.end();
}

std::string TrackText::end() {
    const std::string last = close_segment();
    return last + (format_ == TrackFormat::kml ? "</Document>\n</kml>\n" : "</trk>\n</gpx>\n");
}

}  // namespace kestrin
