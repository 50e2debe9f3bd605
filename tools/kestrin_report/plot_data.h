#pragma once
// Plot data whose size follows the page, not the run: every sample goes into
// a bucket of time as it comes, each bucket keeping per series its minimum
// and maximum (with their times, so no spike is lost and the line keeps its
// shape), per PRN its highest C/N0, its first ground-track point, and the
// longest step in time into it (where lines break). Buckets have a width of
// a power of two times 1/16 s; when the run outgrows them, pairs merge and
// the width doubles, so memory stays bounded whatever the run's length and
// its order in time. The page then takes the buckets as they are when each
// holds one sample (full resolution), or merges them into its pixel columns.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace kestrin::report {

constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

struct PlotRows {
    std::vector<double> x;               // GPS seconds, ascending
    std::vector<std::vector<double>> y;  // y[series][row]; NaN: no value (a break in the line)
};

struct ChannelSample {
    std::uint8_t prn = 0;  // 0: an empty channel
    std::uint8_t cn0 = 0;
};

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

struct TrackPoint {
    double lon = 0, lat = 0;  // deg
};
using TrackSegment = std::vector<TrackPoint>;

class TimeBuckets {
  public:
    static constexpr std::size_t default_buckets = 8192;

    explicit TimeBuckets(std::size_t series, std::size_t max_buckets = default_buckets);

    // One sample at time t (GPS seconds, at or after the GPS epoch):
    // values[series] (NaN: none), its channels (none for frames without),
    // its position (NaN latitude: none), and the step from the sample before
    // it in time order as far as the caller knows it (0: none).
    void add(double t, const double* values, const ChannelSample* channels, std::size_t n_channels,
             double lat, double lon, double step_before);

    std::size_t samples() const { return samples_; }
    bool has_values(std::size_t series) const { return seen_[series]; }
    bool has_channels() const { return !heat_.empty(); }
    // Every bucket holds at most one sample: the page can show them all.
    bool full_resolution() const { return max_in_bucket_ <= 1; }

    // Rows of the given series over [t0, t1]: every sample at full
    // resolution, otherwise at most two rows per column (each series'
    // minimum and maximum there, in the order they came), with a row of no
    // values where the samples are more than gap apart (gap > 0).
    PlotRows rows(const std::vector<std::size_t>& series, double t0, double t1, double gap,
                  int columns) const;
    HeatMap heat_map(double t0, double t1, int columns) const;
    // At most one point per column, cut into segments at gaps longer than
    // gap, where a sample had no position, and where the track crosses the
    // antimeridian (each side then ends on the edge of the map).
    std::vector<TrackSegment> ground_track(double t0, double t1, double gap, int columns) const;

  private:
    struct Extreme {
        double lo = no_value, hi = no_value;
        double t_lo = 0, t_hi = 0;
    };
    struct Bucket {
        std::uint32_t n = 0;
        double t_first = 0, t_last = 0;
        double gap = 0, gap_mid = 0;  // the longest step into a sample here, and its middle
        bool no_position = false;     // a sample here had no position
        bool has_point = false;
        double point_t = 0, lat = 0, lon = 0;  // the earliest sample with a position
    };
    // Columns: buckets merged by the column their first sample falls in.
    struct Column {
        Bucket b;
        std::vector<Extreme> e;
    };

    std::size_t index_of(double t);
    void place(std::int64_t id);
    void relayout(std::int64_t new_base, int doublings);
    static void merge(Bucket& into, const Bucket& from);
    static void merge(Extreme& into, const Extreme& from);
    std::vector<Column> columns_over(const std::vector<std::size_t>& series, double t0, double t1,
                                     int columns) const;

    std::size_t series_;
    std::size_t max_;
    double width_ = 1.0 / 16;
    std::int64_t base_ = 0;          // id of buckets_[0]; id = floor(t / width)
    std::int64_t lo_ = 0, hi_ = -1;  // ids in use
    std::vector<Bucket> buckets_;
    std::vector<Extreme> extremes_;  // [bucket * series_ + s]
    std::vector<std::int8_t> heat_;  // [bucket * 255 + prn - 1]; empty until a channel comes
    std::vector<bool> seen_;
    int max_prn_ = 0;
    std::size_t samples_ = 0;
    std::uint32_t max_in_bucket_ = 0;
};

// The same over whole vectors, t ascending, for callers that hold them.
PlotRows thin_series(const std::vector<double>& t, const std::vector<std::vector<double>>& y,
                     double gap, int columns);
HeatMap cn0_heat_map(const std::vector<double>& t,
                     const std::vector<std::vector<ChannelSample>>& samples, int columns);
std::vector<TrackSegment> ground_track(const std::vector<double>& t, const std::vector<double>& lat,
                                       const std::vector<double>& lon, double gap, int columns);

}  // namespace kestrin::report
