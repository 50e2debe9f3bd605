/*
 * Gathers what the status frames say about temperature into plateaus, ramps, per-temperature means
 * and a fit of supply current. Each frame goes through fix(), which feeds the fit and the bins and
 * hands the frame to the plateau finder; plateaus the finder has completed are then reduced to
 * their final figures. finish() closes the last plateau, assigns the resets, lays the ramps
 * between plateaus and gives the result away, so it comes last and once.
 */
#include "tools/kestrin_report/thermal_analysis.h"

#include <algorithm>
#include <cmath>

namespace kestrin::report {

ThermalAnalysis::ThermalAnalysis(const PlateauSettings& settings, bool judged) : finder_(settings) {
    r_.settings = settings;
    r_.judged = judged;
}

void FrameFigures::add(const PlateauFrame& f) {
    ++frames;
    fixes += f.fix ? 1 : 0;
    current_ma.add(f.current);
    voltage_v.add(f.voltage);
    tracked.add(f.tracked);
    if (!std::isnan(f.cn0)) {
        cn0.add(f.cn0);
    }
    errors.add(f.error);  // NaN is not counted
}

void FrameFigures::merge(const FrameFigures& o) {
    frames += o.frames;
    fixes += o.fixes;
    current_ma.merge(o.current_ma);
    voltage_v.merge(o.voltage_v);
    tracked.merge(o.tracked);
    cn0.merge(o.cn0);
    errors.merge(o.errors);
}

void ThermalAnalysis::fix(double t, const PositionFrame& p, double pos3d_error) {
    if (p.kind != FrameKind::ecef_pos_velocity_status) {
        return;  // only the status frame carries the temperature
    }
    ++r_.status_frames;
    double sum = 0;
    int n = 0;
    for (const ChannelEntry& ch : p.channels) {
        if (ch.prn != 0) {
            sum += ch.cn0;
            ++n;
        }
    }
    PlateauFrame f;
    f.current = static_cast<float>(p.rx_i);
    f.voltage = static_cast<float>(p.rx_u);
    // NaN marks a frame that tracked nothing; FrameFigures::add leaves it out, where a 0 would
    // pull the mean C/N0 down.
    f.cn0 = n > 0 ? static_cast<float>(sum / n) : std::nanf("");
    f.error = pos3d_error;
    f.tracked = static_cast<std::uint8_t>(n);
    f.fix = p.pos_stat >= 2;
    if (!first_) {
        first_ = Seen{t, p.rx_temp};
    }
    last_ = Seen{t, p.rx_temp};
    // A saturated reading is not the true temperature, so it stays out of the fit and the bins.
    // The frame still goes to the finder below.
    if (temperature_saturated(p.rx_temp)) {
        ++r_.saturated;
    } else {
        r_.current_fit.add(p.rx_temp, p.rx_i);
        // Two bins per degree from the frame's minimum: with -64 C as bin 0, 20 C falls in bin (20
        // + 64) * 2 = 168.
        const int bin = static_cast<int>(std::lround((p.rx_temp - frame_temperature_min_c) * 2));
        if (bin >= 0 && bin < temperature_bin_count) {
            TemperatureBin& b = r_.bins[static_cast<std::size_t>(bin)];
            b.current_ma.add(p.rx_i);
            b.tracked.add(n);
            if (n > 0) {
                b.cn0.add(sum / n);
            }
        }
    }
    finder_.add(t, p.rx_temp, f);
    take_new_plateaus();
}

void ThermalAnalysis::take_new_plateaus() {
    if (r_.plateaus.size() == finder_.plateaus().size()) {
        return;
    }
    for (FrameFigures& got : finder_.take_figures()) {
        PlateauFigures f;
        // The finder's plateaus and the figures taken from it run in the same order, so the number
        // already stored is the index of the next one. The push_back below moves it on.
        f.plateau = finder_.plateaus()[r_.plateaus.size()];
        f.frames = got.frames;
        f.fixes = got.fixes;
        f.current_ma = got.current_ma;
        f.voltage_v = got.voltage_v;
        f.tracked = got.tracked;
        f.cn0 = got.cn0;
        const ErrorStatistics& e = got.errors;
        f.judged = e.count();
        if (f.judged > 0) {
            f.err_mean = e.mean();
            f.err_rms = e.rms();
            f.err_p95 = e.percentile(95);
            f.err_max = e.max();
        }
        r_.plateaus.push_back(std::move(f));
    }
}

ThermalResult ThermalAnalysis::finish(const TtffSummary& ttff) {
    finder_.finish();
    take_new_plateaus();
    for (PlateauFigures& f : r_.plateaus) {
        for (const TtffEvent& e : ttff.events) {
            // The run's start is no reset. Both ends of the plateau count as inside it.
            if (e.cause != ResetSeen::run_start && e.at >= f.plateau.start &&
                e.at <= f.plateau.end) {
                f.starts.push_back({e.at, e.judged_ttff()});
            }
        }
    }
    // The ramps: from the run's first frame to the first plateau, between
    // plateaus, and from the last plateau to the run's last frame.
    if (first_ && last_) {
        // at and c hold where the last plateau ended and its mean temperature. For a run from 0 to
        // 5000 s with one plateau from 600 to 4200, the ramps are 0 to 600 and 4200 to 5000; a
        // plateau that begins with the run has none before it.
        double at = first_->t, c = first_->c;
        for (const PlateauFigures& f : r_.plateaus) {
            if (f.plateau.start > at) {
                r_.ramps.push_back({at, f.plateau.start, c, f.plateau.mean_c});
            }
            at = f.plateau.end;
            c = f.plateau.mean_c;
        }
        if (last_->t > at) {
            r_.ramps.push_back({at, last_->t, c, last_->c});
        }
    }
    r_.slope = current_slope(r_.current_fit);
    return std::move(r_);
}

// Strict comparisons keep the earliest plateau on a tie: means of -20, 25 and -20 C give the pair
// (0, 1).
std::optional<std::pair<std::size_t, std::size_t>> coldest_and_hottest(const ThermalResult& r) {
    if (r.plateaus.size() < 2) {
        return std::nullopt;
    }
    std::size_t cold = 0, hot = 0;
    for (std::size_t i = 1; i < r.plateaus.size(); ++i) {
        if (r.plateaus[i].plateau.mean_c < r.plateaus[cold].plateau.mean_c) {
            cold = i;
        }
        if (r.plateaus[i].plateau.mean_c > r.plateaus[hot].plateau.mean_c) {
            hot = i;
        }
    }
    if (r.plateaus[cold].plateau.mean_c == r.plateaus[hot].plateau.mean_c) {
        return std::nullopt;
    }
    return std::make_pair(cold, hot);
}

}  // namespace kestrin::report
