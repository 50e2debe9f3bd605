#pragma once
// A run's fixes as one track in the map formats: KML (a placemark per
// piece, a LineString with absolute altitude so that an orbit shows above
// the globe; a piece of a single fix is a Point) and GPX 1.1 (a trk of
// trkseg with ele and time). Fixes without a position are left out and end
// the piece.
//
// A step across the antimeridian (from 179.9 E to 179.9 W: 0.2 degrees, not
// 359.8) would be drawn by map programs as a line around the whole globe.
// The piece ends there at a point on the meridian (+180 or -180, latitude,
// height and time linear between the two fixes) and the next one begins at
// the same place on the other side (-180 or +180), so that each piece on
// either side has two points at least: track readers (GPSBabel) drop a
// piece of one point. A fix lying on the meridian itself belongs to the side
// of the fix before it (or, as a piece's first, of the one after).
//
// The text is made piece by piece as fixes arrive, so that a run of any
// length is written in constant memory; only end() makes the document whole.
#include <optional>
#include <string>

#include "tools/kestrin_decode/nav_fix.h"

namespace kestrin {

enum class TrackFormat { kml, gpx };

class TrackText {
  public:
    explicit TrackText(TrackFormat format) : format_(format) {}

    // The document's head.
    std::string begin() const;
    // What the fix adds to the document (possibly nothing yet).
    std::string add(const NavFix& f);
    // Closes the open piece and the document.
    std::string end();
    // What end() would give now, without ending anything: written after
    // what the track has so far, it makes a whole document (a live track
    // stays readable on the disk as it grows).
    std::string tail() const;

    // Pieces (KML placemarks, GPX trkseg) and fixes written so far; the
    // points made on the antimeridian are not fixes.
    int segments() const { return segments_; }
    long long points() const { return points_; }

  private:
    // A point of the track: a fix, or one made where the track meets the
    // antimeridian (measured false: it has no satellites or PDOP of its own).
    struct Point {
        NavFix fix;
        bool measured = true;
    };

    std::string close_segment();
    // Opens a piece whose first point is p; it waits until a second comes.
    void open_segment(const Point& p);
    // Writes p into the open piece (the waiting first point before it).
    std::string put(const Point& p);
    std::string point_text(const Point& p) const;

    TrackFormat format_;
    bool in_segment_ = false;
    // The piece's first point waits until it is known whether a second
    // follows (a KML LineString) or not (a Point), and on which side of the
    // antimeridian it lies when it is on the meridian itself.
    std::optional<Point> first_;
    NavFix last_;  // the open piece's last point, its longitude on the piece's side
    int segments_ = 0;
    long long points_ = 0;
};

// "2025-01-05T00:00:00.00Z": a UTC time as XML Schema's dateTime.
std::string iso_utc(const CivilTime& t);

}  // namespace kestrin
