/*
 * Turns fixes into KML or GPX text as they arrive: begin() opens the document, add() returns what
 * each fix lets it write, and end() closes it. A piece's first point is held in first_ until put()
 * writes it with the second or close_segment() writes it alone. last_ keeps the previous point on
 * the piece's own side of the antimeridian, and add() measures its longitude step from there to
 * decide whether the piece must be split.
 */
#include "tools/kestrin_decode/track_text.h"

#include <cmath>

#include "decoder/nmea_fields.h"
#include "decoder/number_text.h"

namespace kestrin {

namespace {

// Eight decimals of a degree are a millimetre; heights to the millimetre.
constexpr int degree_decimals = 8;
constexpr int height_decimals = 3;

bool on_meridian(double lon) {
    // Exact comparison is enough: side_of() gives exactly 180 or -180, and negating either stays
    // exact.
    return std::fabs(lon) == 180.0;
}

// The longitude of the meridian on the side of lon (which is not 0).
double side_of(double lon) {
    return lon < 0 ? -180.0 : 180.0;
}

std::string kml_placemark_head(int number, const NavFix& first) {
    return "<Placemark><name>Segment " + whole(number) + " from " + iso_utc(first.utc) +
           "</name>\n";
}

// The point a fraction t of the way from a to b, on the meridian at lon.
NavFix between(const NavFix& a, const NavFix& b, double t, double lon) {
    // Starts as a copy of a, so satellites and PDOP are a's own; callers mark the point as not
    // measured.
    NavFix p = a;
    p.where.lat = a.where.lat + (b.where.lat - a.where.lat) * t;
    p.where.lon = lon;
    p.where.h = a.where.h + (b.where.h - a.where.h) * t;
    p.gps_seconds = a.gps_seconds + (b.gps_seconds - a.gps_seconds) * t;
    // UTC comes from the interpolated GPS seconds, since calendar fields cannot be interpolated
    // one by one.
    p.utc = utc_from_gps(p.gps_seconds, a.leap_seconds);
    return p;
}

}  // namespace

std::string iso_utc(const CivilTime& t) {
    return whole(t.year) + "-" + zero_padded(t.month, 2) + "-" + zero_padded(t.day, 2) + "T" +
           zero_padded(t.hour, 2) + ":" + zero_padded(t.minute, 2) + ":" +
           zero_padded(t.second, 2) + "." + zero_padded(t.centisecond, 2) + "Z";
}

std::string TrackText::begin() const {
    if (format_ == TrackFormat::kml) {
        // Document, or trk in GPX, stays open until end() closes it.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
               "<Document><name>Kestrin track</name>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"kestrin_decode\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
           "<trk><name>Kestrin track</name>\n";
}

std::string TrackText::point_text(const Point& p) const {
    const Geodetic& g = p.fix.where;
    if (format_ == TrackFormat::kml) {
        // KML puts longitude before latitude.
        return fixed(g.lon, 0, degree_decimals) + "," + fixed(g.lat, 0, degree_decimals) + "," +
               fixed(g.h, 0, height_decimals) + "\n";
    }
    std::string out = "<trkpt lat=\"" + fixed(g.lat, 0, degree_decimals) + "\" lon=\"" +
                      fixed(g.lon, 0, degree_decimals) + "\"><ele>" +
                      fixed(g.h, 0, height_decimals) + "</ele><time>" + iso_utc(p.fix.utc) +
                      "</time>";
    if (p.measured) {
        out += "<sat>" + whole(p.fix.sats) + "</sat>";
        if (p.fix.has_pdop) {
            out += "<pdop>" + fixed(p.fix.pdop, 0, 2) + "</pdop>";
        }
    }
    return out + "</trkpt>\n";
}

void TrackText::open_segment(const Point& p) {
    in_segment_ = true;
    // Counted on opening, so the first piece is number 1 and a piece still waiting for its second
    // point is included.
    ++segments_;
    first_ = p;
    last_ = p.fix;
}

std::string TrackText::put(const Point& p) {
    std::string out;
    // While first_ is set, nothing of the piece has been written, so its head must go out first.
    if (first_) {
        out += format_ == TrackFormat::kml
                   ? kml_placemark_head(segments_, first_->fix) +
                         "<LineString><altitudeMode>absolute</altitudeMode><coordinates>\n"
                   : std::string("<trkseg>\n");
        out += point_text(*first_);
        first_.reset();
    }
    last_ = p.fix;
    return out + point_text(p);
}

std::string TrackText::add(const NavFix& f) {
    if (!f.has_position) {
        return close_segment();
    }
    ++points_;
    if (!in_segment_) {
        open_segment({f, true});
        return {};
    }
    Point next{f, true};
    // A reference, so that a changed sign reaches the point that put() writes.
    double& lon = next.fix.where.lon;
    if (on_meridian(lon)) {
        // After -179.9, a fix at 180 becomes -180: the step is -0.1, not 359.9.
        lon = side_of(last_.where.lon);  // on the side of the piece
    } else if (first_ && on_meridian(first_->fix.where.lon)) {
        // The piece's first point, on the meridian, takes the side of the
        // second.
        first_->fix.where.lon = side_of(lon);
        // last_ is still this same first point and must change with it, or the step below would be
        // measured from the wrong side.
        last_.where.lon = first_->fix.where.lon;
    }
    const double step = lon - last_.where.lon;
    if (std::fabs(step) <= 180.0) {
        return put(next);
    }
    // Across the antimeridian: the piece ends on the meridian on this side
    // and the next begins there on the other.
    const double edge = side_of(last_.where.lon);
    std::string out;
    NavFix crossing = last_;
    if (!on_meridian(last_.where.lon)) {
        // Unrolls the longitude past the edge: from 179.9 to -179.7, beyond is 180.3 and t is 0.1
        // / 0.4 = 0.25.
        const double beyond = lon + (edge > 0 ? 360.0 : -360.0);
        const double t = (edge - last_.where.lon) / (beyond - last_.where.lon);
        crossing = between(last_, next.fix, t, edge);
        out += put({crossing, false});
    }
    // Must come before open_segment(), or it would close the new piece instead of the old.
    out += close_segment();
    crossing.where.lon = -edge;
    open_segment({crossing, false});
    return out + put(next);
}

std::string TrackText::close_segment() {
    // With no piece open nothing is written, so several fixes without a position in a row add no
    // stray closing tags.
    if (!in_segment_) {
        return {};
    }
    in_segment_ = false;
    if (first_) {
        // A piece of one point.
        const Point p = *first_;
        first_.reset();
        if (format_ == TrackFormat::gpx) {
            return "<trkseg>\n" + point_text(p) + "</trkseg>\n";
        }
        return kml_placemark_head(segments_, p.fix) +
               "<Point><altitudeMode>absolute</altitudeMode><coordinates>" + point_text(p) +
               "</coordinates></Point></Placemark>\n";
    }
    return format_ == TrackFormat::gpx ? "</trkseg>\n"
                                       : "</coordinates></LineString></Placemark>\n";
}

std::string TrackText::tail() const {
    // end() changes the state, so it runs on a copy; a waiting first point stays waiting in the
    // original.
    TrackText copy = *this;
    return copy.end();
}

std::string TrackText::end() {
    const std::string last = close_segment();
    return last + (format_ == TrackFormat::kml ? "</Document>\n</kml>\n" : "</trk>\n</gpx>\n");
}

}  // namespace kestrin
