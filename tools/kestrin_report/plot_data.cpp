#include "plot_data.h"

#include <algorithm>
#include <cmath>

namespace kestrin::report {

namespace {

// Column of time v among `columns` equal slices of [t0, t0 + span].
int column_of(double v, double t0, double span, int columns) {
    if (span <= 0) {
        return 0;
    }
    const int c = static_cast<int>((v - t0) / span * columns);
    return std::clamp(c, 0, columns - 1);
}

void push_row(PlotRows& out, double x, const std::vector<std::vector<double>>& y, std::size_t i) {
    out.x.push_back(x);
    for (std::size_t s = 0; s < y.size(); ++s) {
        out.y[s].push_back(y[s][i]);
    }
}

void push_break(PlotRows& out, double x) {
    out.x.push_back(x);
    for (auto& series : out.y) {
        series.push_back(no_value);
    }
}

}  // namespace

PlotRows thin_series(const std::vector<double>& t, const std::vector<std::vector<double>>& y,
                     double gap, int columns) {
    PlotRows out;
    out.y.resize(y.size());
    if (t.empty()) {
        return out;
    }
    const double t0 = t.front();
    const double span = t.back() - t0;
    std::size_t i = 0;
    while (i < t.size()) {
        if (i > 0 && gap > 0 && t[i] - t[i - 1] > gap) {
            push_break(out, (t[i] + t[i - 1]) / 2);
        }
        const int col = column_of(t[i], t0, span, columns);
        std::size_t j = i + 1;
        while (j < t.size() && column_of(t[j], t0, span, columns) == col &&
               !(gap > 0 && t[j] - t[j - 1] > gap)) {
            ++j;
        }
        if (j - i <= 2) {
            for (std::size_t k = i; k < j; ++k) {
                push_row(out, t[k], y, k);
            }
        } else {
            // Two rows at the column's first and last time; each series puts
            // its extreme that came first into the first row.
            out.x.push_back(t[i]);
            out.x.push_back(t[j - 1]);
            for (std::size_t s = 0; s < y.size(); ++s) {
                std::size_t lo = j, hi = j;
                for (std::size_t k = i; k < j; ++k) {
                    const double v = y[s][k];
                    if (std::isnan(v)) {
                        continue;
                    }
                    if (lo == j || v < y[s][lo]) {
                        lo = k;
                    }
                    if (hi == j || v > y[s][hi]) {
                        hi = k;
                    }
                }
                const double vlo = lo == j ? no_value : y[s][lo];
                const double vhi = hi == j ? no_value : y[s][hi];
                out.y[s].push_back(lo <= hi ? vlo : vhi);
                out.y[s].push_back(lo <= hi ? vhi : vlo);
            }
        }
        i = j;
    }
    return out;
}

HeatMap cn0_heat_map(const std::vector<double>& t,
                     const std::vector<std::vector<ChannelSample>>& samples, int columns) {
    HeatMap map;
    map.columns = columns;
    if (!t.empty()) {
        map.t0 = t.front();
        map.t1 = t.back();
    }
    for (const auto& channels : samples) {
        for (const ChannelSample& c : channels) {
            map.prns = std::max(map.prns, static_cast<int>(c.prn));
        }
    }
    map.cn0.assign(static_cast<std::size_t>(map.prns * columns), -1);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const int col = column_of(t[i], map.t0, map.t1 - map.t0, columns);
        for (const ChannelSample& c : samples[i]) {
            if (c.prn == 0) {
                continue;
            }
            auto& cell = map.cn0[static_cast<std::size_t>((c.prn - 1) * columns + col)];
            cell = std::max(cell, static_cast<std::int8_t>(c.cn0));
        }
    }
    return map;
}

std::vector<TrackSegment> ground_track(const std::vector<double>& t, const std::vector<double>& lat,
                                       const std::vector<double>& lon, double gap, int columns) {
    std::vector<TrackSegment> out;
    if (t.empty()) {
        return out;
    }
    const double span = t.back() - t.front();
    int last_col = -1;
    double last_t = 0;
    bool open = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (std::isnan(lat[i])) {
            open = false;
            continue;
        }
        const int col = column_of(t[i], t.front(), span, columns);
        const bool broken = !open || (gap > 0 && t[i] - last_t > gap);
        last_t = t[i];
        if (!broken && col == last_col) {
            continue;
        }
        const TrackPoint p{lon[i], lat[i]};
        if (broken) {
            out.push_back({p});
        } else {
            const TrackPoint q = out.back().back();
            const double d = p.lon - q.lon;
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
        last_col = col;
    }
    return out;
}

}  // namespace kestrin::report
