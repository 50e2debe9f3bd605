/*
 * Turns a stream of position frames, settings and error reports into the figures of a run. Frames
 * get their time, pass through the outlier filter and reach decided(), which counts them and feeds
 * the timeline, the visitor and the plots. Settings and errors skip the filter and take the time
 * of the frame placed last. finish() must come after the last input, since the filter may still
 * hold frames.
 */
#include "tools/kestrin_report/run_builder.h"

#include <cmath>
#include <iterator>

#include "decoder/wgs84.h"

namespace kestrin::report {

namespace {

bool carries_velocity(FrameKind k) {
    return k == FrameKind::ecef_pos_velocity || k == FrameKind::ecef_pos_velocity_status;
}

bool same(const SettingsReport& a, const SettingsReport& b) {
    return a.serial == b.serial && a.model == b.model && a.message == b.message &&
           a.period == b.period && a.antenna == b.antenna;
}

}  // namespace

std::size_t kind_slot(FrameKind k) {
    switch (k) {
        case FrameKind::llh_pos:
            return 0;
        case FrameKind::ecef_pos:
            return 1;
        case FrameKind::ecef_pos_velocity:
            return 2;
        case FrameKind::ecef_pos_velocity_status:
            return 3;
        default:
            return 4;
    }
}

RunBuilder::RunBuilder(const RunOptions& options)
    : options_(options),
      weeks_(options.reference_unix, options.era),
      plots_(std::make_shared<TimeBuckets>(plot_series_count, options.plot_buckets)) {
    if (options_.visitors) {
        out_.visitor = options_.visitors();
    }
}

void RunBuilder::position(const PositionFrame& p) {
    last_t_ = weeks_.place(p);
    filter_.push(last_t_, p);
    ++pushed_;
    OutlierFilter::Entry e;
    while (filter_.pop(e)) {
        decided(e);
    }
}

void RunBuilder::settings(const SettingsReport& s) {
    // Before the first frame there is no time to test, so the report is kept whatever the span.
    if (!std::isnan(last_t_) && !in_span(last_t_)) {
        return;
    }
    ++out_.settings_count;
    if (out_.visitor) {
        // Stores the index the next frame will get: after two frames (0 and 1) this is 2, so the
        // visitor hears of the report just before frame 2 is handled.
        settings_before_.push_back(pushed_);
    }
    // Compares with the last listed entry only, so settings that go from A to B and back to A give
    // three entries.
    if (out_.settings.empty() || !same(out_.settings.back().settings, s)) {
        out_.settings.push_back({last_t_, s});
    }
}

void RunBuilder::error(std::uint8_t code) {
    if (!std::isnan(last_t_) && !in_span(last_t_)) {
        return;
    }
    ++out_.error_count;
    // The list stops at listed_errors while the count goes on.
    if (out_.errors.size() < listed_errors) {
        out_.errors.push_back({last_t_, code});
    }
}

void RunBuilder::decided(const OutlierFilter::Entry& e) {
    const PositionFrame& p = e.frame;
    // Counts outliers and frames outside the span as well, to stay in step with pushed_; skipping
    // them here would tell the visitor of settings too late.
    const std::size_t index = decided_++;
    while (!settings_before_.empty() && settings_before_.front() <= index) {
        settings_before_.pop_front();
        out_.visitor->settings_report();
    }
    if (e.outlier) {
        // An outlier's own time is unreliable, so its neighbour's decides whether it is in the
        // span. It is counted and listed but reaches neither the visitor nor the plots.
        if (in_span(e.neighbour)) {
            ++out_.positions;
            ++out_.kinds[kind_slot(p.kind)];
            timeline_.outlier(timeline_.count(), e.t, e.neighbour);
        }
        return;
    }
    if (!in_span(e.t)) {
        ++out_.outside_span;
        return;
    }
    ++out_.positions;
    ++out_.kinds[kind_slot(p.kind)];
    timeline_.frame(e.t, p.pos_stat);
    if (out_.visitor) {
        out_.visitor->fix(e.t, p);
    }

    const bool velocity = carries_velocity(p.kind);
    const bool status = p.kind == FrameKind::ecef_pos_velocity_status;
    // All-zero raw coordinates mean no position: height, latitude and longitude are then plotted
    // as no_value.
    const bool has_pos = p.raw_pos[0] != 0 || p.raw_pos[1] != 0 || p.raw_pos[2] != 0;
    Geodetic g{p.lat, p.lon, p.h};
    if (has_pos && p.kind != FrameKind::llh_pos) {
        g = ecef_to_geodetic(p.x, p.y, p.z);
    }
    double v[plot_series_count];
    v[s_pos_stat] = p.pos_stat;
    v[s_sats] = p.sats;
    v[s_pdop] = p.pdop;
    v[s_gdop] = velocity ? p.gdop : no_value;
    v[s_rx_i] = velocity ? p.rx_i : no_value;
    v[s_rx_u] = status ? p.rx_u : no_value;
    v[s_rx_temp] = status ? p.rx_temp : no_value;
    v[s_height] = has_pos ? g.h : no_value;
    v[s_speed] = velocity ? std::sqrt(p.vx * p.vx + p.vy * p.vy + p.vz * p.vz) : no_value;
    ChannelSample ch[channel_count];
    double sum = 0;
    int n = 0;
    if (status) {
        for (std::size_t k = 0; k < std::size(ch); ++k) {
            ch[k] = {p.channels[k].prn, p.channels[k].cn0};
            if (ch[k].prn != 0) {
                sum += ch[k].cn0;
                ++n;
            }
        }
    }
    // Zero tracked channels is a real value for a status frame, but a mean over none is not, hence
    // the extra test on n.
    v[s_tracked] = status ? n : no_value;
    v[s_mean_cn0] = status && n > 0 ? sum / n : no_value;
    // Time since the last plotted frame: 10 s then 12 s gives 2. It is 0 for the first frame and
    // whenever time does not advance.
    const double step = !std::isnan(prev_kept_) && e.t > prev_kept_ ? e.t - prev_kept_ : 0;
    prev_kept_ = e.t;
    plots_->add(e.t, v, ch, status ? std::size(ch) : 0, has_pos ? g.lat : no_value,
                has_pos ? g.lon : no_value, step);
}

RunFigures RunBuilder::finish() {
    // Makes the filter release the frames it still holds; they must go through decided() before
    // the timeline is closed.
    filter_.finish();
    OutlierFilter::Entry e;
    while (filter_.pop(e)) {
        decided(e);
    }
    out_.tl = timeline_.finish(weeks_.first_era());
    out_.plots = plots_;
    return out_;
}

}  // namespace kestrin::report
