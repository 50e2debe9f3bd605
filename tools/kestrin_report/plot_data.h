#pragma once
// Plot data made small enough for a page: time series thinned to at most two
// rows per pixel column (each series' minimum and maximum in that column, so
// no spike is lost), a PRN-by-time grid of C/N0, and a ground track cut at
// the antimeridian.
#include <cstdint>
#include <limits>
#include <vector>

namespace kestrin::report {

constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

struct PlotRows {
    std::vector<double> x;               // GPS seconds, ascending
    std::vector<std::vector<double>> y;  // y[series][row]; NaN: no value (a break in the line)
};

// t ascending; y[series][i] belongs to t[i], NaN where the sample has no
// value. Where two samples are more than gap apart (gap > 0) a row of NaN
// goes between them so the lines break there.
PlotRows thin_series(const std::vector<double>& t, const std::vector<std::vector<double>>& y,
                     double gap, int columns);

// Highest C/N0 of each PRN in each of `columns` equal slices of [t0, t1].
struct HeatMap {
    double t0 = 0, t1 = 0;
    int columns = 0;
    int prns = 32;                 // rows: PRN 1 .. prns
    std::vector<std::int8_t> cn0;  // [(prn - 1) * columns + column]; -1: not tracked
    int at(int prn, int column) const {
        return cn0[static_cast<std::size_t>((prn - 1) * columns + column)];
    }
};

struct ChannelSample {
    std::uint8_t prn = 0;  // 0: an empty channel
    std::uint8_t cn0 = 0;
};

// samples[i] holds the channels reported at t[i] (t ascending).
HeatMap cn0_heat_map(const std::vector<double>& t,
                     const std::vector<std::vector<ChannelSample>>& samples, int columns);

struct TrackPoint {
    double lon = 0, lat = 0;  // deg
};
using TrackSegment = std::vector<TrackPoint>;

// Latitude and longitude at t (ascending; NaN latitude where the frame had no
// position), at most one point per column, cut into segments at gaps longer
// than gap and where the track crosses the antimeridian (each side then ends
// on the edge of the map).
std::vector<TrackSegment> ground_track(const std::vector<double>& t, const std::vector<double>& lat,
                                       const std::vector<double>& lon, double gap, int columns);

}  // namespace kestrin::report
