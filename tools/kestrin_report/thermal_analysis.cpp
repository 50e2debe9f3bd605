#include "thermal_analysis.h"

#include <algorithm>
#include <cmath>

namespace kestrin::report {

ThermalAnalysis::ThermalAnalysis(const PlateauSettings& settings, bool judged) : finder_(settings) {
    r_.settings = settings;
    r_.judged = judged;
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
    const Sample s{t,
                   static_cast<float>(p.rx_temp),
                   static_cast<float>(p.rx_i),
                   static_cast<float>(p.rx_u),
                   n > 0 ? static_cast<float>(sum / n) : std::nanf(""),
                   static_cast<float>(pos3d_error),
                   static_cast<std::uint8_t>(n),
                   p.pos_stat >= 2};
    if (!first_) {
        first_ = s;
    }
    last_ = s;
    if (temperature_saturated(p.rx_temp)) {
        ++r_.saturated;
    } else {
        r_.current_fit.add(p.rx_temp, p.rx_i);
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
    open_.push_back(s);
    finder_.add(t, p.rx_temp);
    take_new_plateaus();
}

void ThermalAnalysis::take_new_plateaus() {
    while (r_.plateaus.size() < finder_.plateaus().size()) {
        PlateauFigures f;
        f.plateau = finder_.plateaus()[r_.plateaus.size()];
        std::vector<double> errors;
        for (const Sample& s : open_) {
            if (s.t < f.plateau.start || s.t > f.plateau.end) {
                continue;
            }
            ++f.frames;
            f.fixes += s.fix ? 1 : 0;
            f.current_ma.add(s.current);
            f.voltage_v.add(s.voltage);
            f.tracked.add(s.tracked);
            if (!std::isnan(s.cn0)) {
                f.cn0.add(s.cn0);
            }
            if (!std::isnan(s.error)) {
                errors.push_back(s.error);
            }
        }
        if (!errors.empty()) {
            f.judged = errors.size();
            double sum = 0, sq = 0;
            for (const double e : errors) {
                sum += e;
                sq += e * e;
            }
            const double k = static_cast<double>(errors.size());
            f.err_mean = sum / k;
            f.err_rms = std::sqrt(sq / k);
            // Nearest rank: the ceil(95 n / 100)-th smallest.
            const std::size_t rank = (errors.size() * 95 + 99) / 100;
            std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(rank - 1),
                             errors.end());
            f.err_p95 = errors[rank - 1];
            f.err_max = *std::max_element(errors.begin(), errors.end());
        }
        r_.plateaus.push_back(std::move(f));
    }
    const double from = finder_.open_from();
    while (!open_.empty() && open_.front().t < from) {
        open_.pop_front();
    }
}

ThermalResult ThermalAnalysis::finish(const TtffSummary& ttff) {
    finder_.finish();
    take_new_plateaus();
    for (PlateauFigures& f : r_.plateaus) {
        for (const TtffEvent& e : ttff.events) {
            if (e.cause != ResetSeen::run_start && e.at >= f.plateau.start &&
                e.at <= f.plateau.end) {
                f.starts.push_back({e.at, e.judged_ttff()});
            }
        }
    }
    // The ramps: from the run's first frame to the first plateau, between
    // plateaus, and from the last plateau to the run's last frame.
    if (first_ && last_) {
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
