/*
 * Reduces long series of values, signal strengths and positions to an amount a page can draw, in
 * bounded memory. Samples enter through TimeBuckets::add, which sorts them into a fixed number of
 * equally wide time buckets; when a time does not fit, the buckets are moved and, if need be,
 * merged into wider ones. Each bucket keeps extremes, the largest gap and its earliest position
 * rather than averages, so spikes and breaks outlast the merging. The const methods then read the
 * buckets out as plot rows, heat map cells or track segments. The free functions at the end do all
 * of this in one call for data already held in vectors.
 */
#include "tools/kestrin_report/plot_data.h"

#include <algorithm>
#include <cmath>

#include "decoder/wgs84.h"

namespace kestrin::report {

namespace {

constexpr std::size_t heat_prns = 255;  // a PRN byte's values but 0

// Column of time v among `columns` equal slices of [t0, t0 + span].
int column_of(double v, double t0, double span, int columns) {
    // A run with a single instant has no span to divide by, so everything falls in the first
    // column.
    if (span <= 0) {
        return 0;
    }
    // The end time itself would give column number `columns`, one too many, and is held in the
    // last one: for 5 columns over 10 seconds, v = 3 gives 1.5 and column 1, v = 10 gives 5 and
    // column 4. Times outside the range go to the nearest edge column.
    const double c = (v - t0) / span * columns;
    return c <= 0 ? 0 : c >= columns ? columns - 1 : static_cast<int>(c);
}

// Appends a row, never before the last one (dygraphs wants time ascending).
void push_row(PlotRows& out, double x, const std::vector<double>& values) {
    if (!out.x.empty()) {
        x = std::max(x, out.x.back());
    }
    out.x.push_back(x);
    // Every row adds one entry to each series, keeping all y vectors as long as x. That is why a
    // break needs a full row of empty values.
    for (std::size_t s = 0; s < values.size(); ++s) {
        out.y[s].push_back(values[s]);
    }
}

}  // namespace

// Zero series is allowed and used below for heat maps and tracks, which need no plot values.
TimeBuckets::TimeBuckets(std::size_t series, std::size_t max_buckets)
    : series_(series), max_(std::max<std::size_t>(max_buckets, 4)), seen_(series, false) {}

// Joins two stretches of time into one. An empty bucket is skipped or overwritten, because its
// times mean nothing and must not enter the minimum and maximum. Only the largest gap survives,
// together with its midpoint, and the position is the earliest of the two. no_position sticks once
// set, so that a loss of position within the stretch still breaks the track.
void TimeBuckets::merge(Bucket& into, const Bucket& from) {
    if (from.n == 0) {
        return;
    }
    if (into.n == 0) {
        into = from;
        return;
    }
    into.n += from.n;
    into.t_first = std::min(into.t_first, from.t_first);
    into.t_last = std::max(into.t_last, from.t_last);
    if (from.gap > into.gap) {
        into.gap = from.gap;
        into.gap_mid = from.gap_mid;
    }
    into.no_position = into.no_position || from.no_position;
    if (from.has_point && (!into.has_point || from.point_t < into.point_t)) {
        into.has_point = true;
        into.point_t = from.point_t;
        into.lat = from.lat;
        into.lon = from.lon;
    }
}

// NaN stands for no value yet and loses to any number. On equal values the earlier time wins, so
// the result does not depend on the order in which buckets are merged.
void TimeBuckets::merge(Extreme& into, const Extreme& from) {
    if (!std::isnan(from.lo) && (std::isnan(into.lo) || from.lo < into.lo ||
                                 (from.lo == into.lo && from.t_lo < into.t_lo))) {
        into.lo = from.lo;
        into.t_lo = from.t_lo;
    }
    if (!std::isnan(from.hi) && (std::isnan(into.hi) || from.hi > into.hi ||
                                 (from.hi == into.hi && from.t_hi < into.t_hi))) {
        into.hi = from.hi;
        into.t_hi = from.t_hi;
    }
}

// Moves every bucket to new_base, merging 2^doublings neighbours into one.
void TimeBuckets::relayout(std::int64_t new_base, int doublings) {
    // A bucket's number is floor(t / width_), so shifting it right by `doublings` gives the number
    // the same time has at the wider width: at width 1, t = 13 is bucket 13; at width 4 it is 13
    // >> 2 = 3. The result goes into fresh arrays because old and new positions overlap. new_base
    // must be such that all shifted numbers from lo_ to hi_ fit in max_ buckets.
    std::vector<Bucket> b(max_);
    std::vector<Extreme> e(max_ * series_);
    // When no signal strengths have come yet this stays empty, and the loop over h.size() / max_
    // below then runs zero times.
    std::vector<std::int8_t> h(heat_.empty() ? 0 : max_ * heat_prns, -1);
    for (std::int64_t id = lo_; id <= hi_; ++id) {
        const auto from = static_cast<std::size_t>(id - base_);
        if (buckets_[from].n == 0) {
            continue;
        }
        const auto to = static_cast<std::size_t>((id >> doublings) - new_base);
        merge(b[to], buckets_[from]);
        for (std::size_t s = 0; s < series_; ++s) {
            merge(e[to * series_ + s], extremes_[from * series_ + s]);
        }
        for (std::size_t p = 0; p < h.size() / max_; ++p) {
            auto& cell = h[to * heat_prns + p];
            cell = std::max(cell, heat_[from * heat_prns + p]);
        }
    }
    buckets_ = std::move(b);
    extremes_ = std::move(e);
    heat_ = std::move(h);
    // From here on, numbers computed with the old width are void; width_, base_, lo_ and hi_ have
    // to change together.
    width_ = std::ldexp(width_, doublings);
    base_ = new_base;
    lo_ >>= doublings;
    hi_ >>= doublings;
}

void TimeBuckets::place(std::int64_t id) {
    // Finds the fewest doublings that make room for the used buckets and the new one. With 4
    // buckets, 2 to 5 in use and 9 to come, 2 to 9 is 8 wide; after one doubling it is 1 to 4,
    // which fits.
    const std::int64_t lo = std::min(lo_, id), hi = std::max(hi_, id);
    int k = 0;
    // Both ends are shifted before subtracting because merged buckets start at multiples of 2^k: 3
    // and 4 are neighbours, yet at k = 1 they fall in buckets 1 and 2.
    while ((hi >> k) - (lo >> k) + 1 > static_cast<std::int64_t>(max_)) {
        ++k;
    }
    // k may be 0: the range fits but starts before base_, and the buckets only move along without
    // merging.
    relayout(lo >> k, k);
}

std::size_t TimeBuckets::index_of(double t) {
    // hi_ below lo_ marks a builder without samples, which also makes the loops from lo_ to hi_
    // elsewhere do nothing.
    auto id = static_cast<std::int64_t>(std::floor(t / width_));
    if (hi_ < lo_) {
        // Taken only when the first sample comes: a builder that gets none
        // (the log reader's, on a capture) costs nothing.
        buckets_.resize(max_);
        extremes_.resize(max_ * series_);
        base_ = lo_ = hi_ = id;
    } else if (id < base_ || id >= base_ + static_cast<std::int64_t>(max_)) {
        place(id);
        // place may have widened the buckets, so the number has to be worked out again.
        id = static_cast<std::int64_t>(std::floor(t / width_));
    }
    // Only now may the range take in id: relayout walks lo_ to hi_ through the old arrays, where
    // the new bucket had no place.
    lo_ = std::min(lo_, id);
    hi_ = std::max(hi_, id);
    return static_cast<std::size_t>(id - base_);
}

// Takes one sample, in any order of time. `values` holds one entry per series, NaN for none, and
// may be null if there are no series; a NaN `lat` means no position. `step_before` is the time
// since the previous sample, 0 for the first.
void TimeBuckets::add(double t, const double* values, const ChannelSample* channels,
                      std::size_t n_channels, double lat, double lon, double step_before) {
    // Times come from a week number and a time of week: never before the
    // GPS epoch, never so late that a bucket number would overflow.
    if (!(t >= 0 && t < 1e15)) {
        // NaN fails both comparisons, so the negated test turns it away too.
        return;
    }
    const std::size_t i = index_of(t);
    Bucket& b = buckets_[i];
    if (b.n == 0) {
        b.t_first = b.t_last = t;
    } else {
        b.t_first = std::min(b.t_first, t);
        b.t_last = std::max(b.t_last, t);
    }
    ++b.n;
    ++samples_;
    max_in_bucket_ = std::max(max_in_bucket_, b.n);
    // The midpoint is where the line will be broken: a sample at 100 after a step of 30 gives 85.
    // That can lie before this bucket's own first time, which rows() allows for.
    if (step_before > b.gap) {
        b.gap = step_before;
        b.gap_mid = t - step_before / 2;
    }
    for (std::size_t s = 0; s < series_; ++s) {
        const double v = values[s];
        if (std::isnan(v)) {
            continue;
        }
        // Set only by a real number, so a series that was NaN throughout stays unseen.
        seen_[s] = true;
        Extreme& e = extremes_[i * series_ + s];
        if (!(v >= e.lo) || (v == e.lo && t < e.t_lo)) {  // NaN: none yet
            e.lo = v;
            e.t_lo = t;
        }
        if (!(v <= e.hi) || (v == e.hi && t < e.t_hi)) {
            e.hi = v;
            e.t_hi = t;
        }
    }
    // This table is by far the widest, 255 cells per bucket, so it is made only when the first
    // channels arrive. -1 means not tracked and loses to every real value.
    if (n_channels > 0 && heat_.empty()) {
        heat_.assign(max_ * heat_prns, -1);
    }
    for (std::size_t c = 0; c < n_channels; ++c) {
        const ChannelSample& ch = channels[c];
        // Cells are numbered from PRN 1, so PRN 0 would land outside its own bucket's cells.
        if (ch.prn == 0) {
            continue;
        }
        auto& cell = heat_[i * heat_prns + ch.prn - 1u];
        // 127 is the most an int8_t holds. Without the cap, 200 would turn into -56 and lose to
        // the -1 of an untracked cell.
        cell = std::max(cell, static_cast<std::int8_t>(std::min<int>(ch.cn0, 127)));
        max_prn_ = std::max<int>(max_prn_, ch.prn);
    }
    // One sample without a position marks the whole bucket, even if others in it have one.
    if (std::isnan(lat)) {
        b.no_position = true;
    } else if (!b.has_point || t < b.point_t) {
        b.has_point = true;
        b.point_t = t;
        b.lat = lat;
        b.lon = normal_longitude(lon);  // 200 degrees east is on the map at 160 west
    }
}

// Gathers the buckets into equal columns of [t0, t1], at least one, in order of time. Entry k of a
// column's extremes belongs to series[k], not to series k. Columns that received nothing keep n =
// 0, and callers have to skip them.
std::vector<TimeBuckets::Column> TimeBuckets::columns_over(const std::vector<std::size_t>& series,
                                                           double t0, double t1,
                                                           int columns) const {
    std::vector<Column> out(static_cast<std::size_t>(std::max(columns, 1)));
    for (Column& c : out) {
        c.e.resize(series.size());
    }
    for (std::int64_t id = lo_; id <= hi_; ++id) {
        const auto i = static_cast<std::size_t>(id - base_);
        const Bucket& b = buckets_[i];
        if (b.n == 0) {
            continue;
        }
        // A bucket is not split: it goes whole into the column of its first sample, even where it
        // reaches into the next one.
        Column& c = out[static_cast<std::size_t>(column_of(b.t_first, t0, t1 - t0, columns))];
        merge(c.b, b);
        for (std::size_t k = 0; k < series.size(); ++k) {
            merge(c.e[k], extremes_[i * series_ + series[k]]);
        }
    }
    return out;
}

// Turns each bucket or column into at most two rows of values, plus an empty row where the line
// must break. The low and high are drawn at the first and last time, in the order they occurred:
// for 10 to 20 seconds with a high of 9 at 12 and a low of 3 at 18, the rows are 9 at 10 and 3 at
// 20. The heights are exact, while the times are off by no more than the stretch's length.
PlotRows TimeBuckets::rows(const std::vector<std::size_t>& series, double t0, double t1, double gap,
                           int columns) const {
    PlotRows out;
    out.y.resize(series.size());
    const std::vector<double> none(series.size(), no_value);
    std::vector<double> first(series.size()), second(series.size());
    const auto emit = [&](const Bucket& b, const std::vector<Extreme>& e) {
        // The conditions below exclude each other, so a gap yields one empty row, placed where
        // times still ascend. Samples at 10 and 50 have their midpoint at 30: before the row at 50
        // if they lie in different buckets, between the two rows if they share one. A `gap` of 0
        // or less turns breaks off.
        const bool broken = gap > 0 && b.gap > gap;
        if (broken && b.gap_mid <= b.t_first) {
            push_row(out, b.gap_mid, none);
        }
        for (std::size_t k = 0; k < e.size(); ++k) {
            const bool lo_first = e[k].t_lo <= e[k].t_hi;
            first[k] = lo_first ? e[k].lo : e[k].hi;
            second[k] = lo_first ? e[k].hi : e[k].lo;
        }
        push_row(out, b.t_first, first);
        if (broken && b.gap_mid > b.t_first && b.gap_mid < b.t_last) {
            push_row(out, b.gap_mid, none);
        }
        // A single sample has equal low and high, and a second row would only repeat the first.
        if (b.n > 1) {
            push_row(out, b.t_last, second);
        }
        if (broken && b.gap_mid >= b.t_last && b.gap_mid > b.t_first) {
            push_row(out, b.gap_mid, none);
        }
    };
    // In this branch every filled bucket gives its own rows, and t0, t1 and columns play no part.
    if (full_resolution()) {
        std::vector<Extreme> e(series.size());
        for (std::int64_t id = lo_; id <= hi_; ++id) {
            const auto i = static_cast<std::size_t>(id - base_);
            if (buckets_[i].n == 0) {
                continue;
            }
            for (std::size_t k = 0; k < series.size(); ++k) {
                e[k] = extremes_[i * series_ + series[k]];
            }
            emit(buckets_[i], e);
        }
        return out;
    }
    for (const Column& c : columns_over(series, t0, t1, columns)) {
        if (c.b.n > 0) {
            emit(c.b, c.e);
        }
    }
    return out;
}

// Cells lie row by row, one row per PRN: with 100 columns, PRN 3 in column 7 is cell 2 * 100 + 7 =
// 207. Each cell keeps the strongest value of its stretch. The row count is the map's own default
// or the highest PRN met, whichever is larger.
HeatMap TimeBuckets::heat_map(double t0, double t1, int columns) const {
    HeatMap map;
    map.t0 = t0;
    map.t1 = t1;
    map.columns = columns;
    map.prns = std::max(map.prns, max_prn_);
    map.cn0.assign(static_cast<std::size_t>(map.prns * columns), -1);
    // Without any channel data the map is still full size, with every cell untracked.
    if (heat_.empty()) {
        return map;
    }
    for (std::int64_t id = lo_; id <= hi_; ++id) {
        const auto i = static_cast<std::size_t>(id - base_);
        if (buckets_[i].n == 0) {
            continue;
        }
        const int col = column_of(buckets_[i].t_first, t0, t1 - t0, columns);
        for (int prn = 1; prn <= max_prn_; ++prn) {
            const std::int8_t v = heat_[i * heat_prns + static_cast<std::size_t>(prn - 1)];
            auto& cell = map.cn0[static_cast<std::size_t>((prn - 1) * columns + col)];
            cell = std::max(cell, v);
        }
    }
    return map;
}

// Draws at most one point per column, the earliest position in it, and joins neighbours into
// segments. Empty columns are passed over without ending a segment; what ends one is a gap longer
// than `gap` or a sample without a position.
std::vector<TrackSegment> TimeBuckets::ground_track(double t0, double t1, double gap,
                                                    int columns) const {
    std::vector<TrackSegment> out;
    bool open = false;
    for (const Column& c : columns_over({}, t0, t1, columns)) {
        const Bucket& b = c.b;
        if (b.n == 0) {
            continue;
        }
        // The break falls before this column's point, so a column that has both a loss and a
        // position starts a new segment.
        if (b.no_position || (gap > 0 && b.gap > gap)) {
            open = false;
        }
        if (!b.has_point) {
            continue;
        }
        const TrackPoint p{b.lon, b.lat};
        if (!open) {
            out.push_back({p});
        } else {
            const TrackPoint q = out.back().back();
            const double d = p.lon - q.lon;
            // Two longitudes more than 180 degrees apart are nearer to each other across the map's
            // edge. From 170 at latitude 10 to -170 at latitude 20, d is -340, the real way is 20
            // degrees and the edge is 10 of them off. The latitude there is 15, so one segment
            // ends at 180 and the next starts at -180, both at 15.
            if (std::fabs(d) > 180) {
                // Crossing the antimeridian: end on one edge, go on from the other.
                const double edge = q.lon > 0 ? 180 : -180;
                const double to_edge = edge - q.lon;
                const double whole = d > 0 ? d - 360 : d + 360;
                const double cross_lat = q.lat + (p.lat - q.lat) * (to_edge / whole);
                out.back().push_back({edge, cross_lat});
                out.push_back({{-edge, cross_lat}, p});
            } else {
                out.back().push_back(p);
            }
        }
        open = true;
    }
    return out;
}

namespace {

// The first sample has no step before it, and 0 never counts as a gap.
double step_at(const std::vector<double>& t, std::size_t i) {
    return i > 0 ? t[i] - t[i - 1] : 0;
}

}  // namespace

// Each vector in y must be as long as t, and t is taken to ascend, since its first and last
// entries set the range that is divided into columns.
PlotRows thin_series(const std::vector<double>& t, const std::vector<std::vector<double>>& y,
                     double gap, int columns) {
    TimeBuckets b(y.size());
    std::vector<double> v(y.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        for (std::size_t s = 0; s < y.size(); ++s) {
            v[s] = y[s][i];
        }
        // The zero position is a filler that rows() does not look at.
        b.add(t[i], v.data(), nullptr, 0, 0, 0, step_at(t, i));
    }
    std::vector<std::size_t> all(y.size());
    for (std::size_t s = 0; s < all.size(); ++s) {
        all[s] = s;
    }
    // front() and back() need at least one entry. The result still has one empty vector per
    // series, so callers can index it as usual.
    if (t.empty()) {
        PlotRows none;
        none.y.resize(y.size());
        return none;
    }
    return b.rows(all, t.front(), t.back(), gap, columns);
}

HeatMap cn0_heat_map(const std::vector<double>& t,
                     const std::vector<std::vector<ChannelSample>>& samples, int columns) {
    TimeBuckets b(0);
    for (std::size_t i = 0; i < t.size(); ++i) {
        // With no series in the builder, the null values pointer is not read. samples[i] holds the
        // channels seen at t[i].
        b.add(t[i], nullptr, samples[i].data(), samples[i].size(), 0, 0, step_at(t, i));
    }
    return b.heat_map(t.empty() ? 0 : t.front(), t.empty() ? 0 : t.back(), columns);
}

// A NaN in lat marks a time without a position and breaks the track there; lat and lon must each
// have an entry for every time in t.
std::vector<TrackSegment> ground_track(const std::vector<double>& t, const std::vector<double>& lat,
                                       const std::vector<double>& lon, double gap, int columns) {
    TimeBuckets b(0);
    for (std::size_t i = 0; i < t.size(); ++i) {
        b.add(t[i], nullptr, nullptr, 0, lat[i], lon[i], step_at(t, i));
    }
    return t.empty() ? std::vector<TrackSegment>{}
                     : b.ground_track(t.front(), t.back(), gap, columns);
}

}  // namespace kestrin::report
