#pragma once
// A run's fixes as one track in the map formats: KML (a placemark per
// segment, a LineString with absolute altitude so that an orbit shows above
// the globe; a segment of a single fix is a Point) and GPX 1.1 (a trk of
// trkseg with ele and time). Fixes without a position are left out and end
// the segment; so does a step across the antimeridian, which map programs
// would otherwise draw as a line around the whole globe. The text is made piece by piece as fixes
// arrive, so that a run of any length is written in constant memory; only end() makes the document
// whole.
#include <string>

#include "nav_fix.h"

namespace kestrin {

enum class TrackFormat { kml, gpx };

class TrackText {
  public:
    explicit TrackText(TrackFormat format) : format_(format) {}

    // The document's head.
    std::string begin() const;
    // What the fix adds to the document (possibly nothing yet).
    std::string add(const NavFix& f);
    // Closes the open segment and the document.
    std::string end();
    // What end() would give now, without ending anything: written after
    // what the track has so far, it makes a whole document (a live track
    // stays readable on the disk as it grows).
    std::string tail() const;

    int segments() const { return segments_; }
    long long points() const { return points_; }

  private:
    std::string close_segment();

    TrackFormat format_;
    bool in_segment_ = false;
    // KML: the first fix of a segment waits until it is known whether a
    // second follows (LineString) or not (Point).
    bool first_waiting_ = false;
    NavFix first_;
    int segments_ = 0;
    long long points_ = 0;
};

// "2025-01-05T00:00:00.00Z": a UTC time as XML Schema's dateTime.
std::string iso_utc(const CivilTime& t);

}  // namespace kestrin
