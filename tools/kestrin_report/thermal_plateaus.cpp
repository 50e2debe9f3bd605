#include "thermal_plateaus.h"

#include <algorithm>
#include <cmath>

namespace kestrin {

void PlateauFinder::add(double t, double c) {
    if (!window_.empty() && t - window_.back().t > s_.max_gap_s) {
        close_window();
    }
    window_.push_back({t, c});
    while (!max_q_.empty() && max_q_.back() < c) {
        max_q_.pop_back();
    }
    max_q_.push_back(c);
    while (!min_q_.empty() && min_q_.back() > c) {
        min_q_.pop_back();
    }
    min_q_.push_back(c);

    if (max_q_.front() - min_q_.front() > s_.band_c) {
        if (in_plateau_) {
            // The sample that left the band belongs to what follows.
            window_.pop_back();
            close_window();
            add(t, c);
            return;
        }
        shrink_to_band();
    }
    if (!in_plateau_ && window_.back().t - window_.front().t >= s_.min_s) {
        in_plateau_ = true;
    }
}

void PlateauFinder::shrink_to_band() {
    while (max_q_.front() - min_q_.front() > s_.band_c) {
        const double gone = window_.front().c;
        window_.pop_front();
        if (max_q_.front() == gone) {
            max_q_.pop_front();
        }
        if (min_q_.front() == gone) {
            min_q_.pop_front();
        }
    }
}

void PlateauFinder::close_window() {
    if (in_plateau_ && !window_.empty()) {
        std::vector<double> values;
        values.reserve(window_.size());
        for (const Sample& x : window_) {
            values.push_back(x.c);
        }
        auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), mid, values.end());
        const double median = *mid;
        // A quarter of the band, never finer than the frame's half-degree
        // step (a board between two steps dithers by one): the last degrees
        // of a slow ramp stay out.
        const double half = std::max(s_.band_c / 4, 0.5);
        auto first = window_.begin();
        while (first != window_.end() && std::fabs(first->c - median) > half) {
            ++first;
        }
        auto last = window_.end();
        while (last != first && std::fabs((last - 1)->c - median) > half) {
            --last;
        }
        if (first != last && (last - 1)->t - first->t >= s_.min_s) {
            Plateau p;
            p.start = first->t;
            p.end = (last - 1)->t;
            p.min_c = first->c;
            p.max_c = first->c;
            double sum = 0;
            for (auto it = first; it != last; ++it) {
                sum += it->c;
                p.min_c = std::min(p.min_c, it->c);
                p.max_c = std::max(p.max_c, it->c);
                p.saturated = p.saturated || temperature_saturated(it->c);
                ++p.samples;
            }
            p.mean_c = sum / static_cast<double>(p.samples);
            found_.push_back(p);
        }
    }
    window_.clear();
    max_q_.clear();
    min_q_.clear();
    in_plateau_ = false;
}

void PlateauFinder::finish() {
    close_window();
}

void RunningStats::add(double v) {
    ++n;
    const double d = v - mean;
    mean += d / static_cast<double>(n);
    m2 += d * (v - mean);
    min = std::min(min, v);
    max = std::max(max, v);
}

double RunningStats::sigma() const {
    return n < 2 ? 0.0 : std::sqrt(m2 / static_cast<double>(n - 1));
}

void LinearFit::add(double x, double y) {
    ++n;
    const double k = static_cast<double>(n);
    const double dx = x - mean_x;
    const double dy = y - mean_y;
    mean_x += dx / k;
    mean_y += dy / k;
    sxx += dx * (x - mean_x);
    syy += dy * (y - mean_y);
    sxy += dx * (y - mean_y);
}

bool LinearFit::valid() const {
    return n >= 2 && sxx > 0;
}

double LinearFit::slope() const {
    return valid() ? sxy / sxx : 0.0;
}

double LinearFit::intercept() const {
    return mean_y - slope() * mean_x;
}

double LinearFit::r_squared() const {
    if (!valid() || syy <= 0) {
        return 0.0;
    }
    return sxy * sxy / (sxx * syy);
}

CurrentSlope current_slope(const LinearFit& fit) {
    CurrentSlope s;
    if (!fit.valid()) {
        return s;
    }
    s.ma_per_k = fit.slope();
    s.current_at_20c_ma = fit.at(20.0);
    s.percent_per_100k =
        s.current_at_20c_ma != 0 ? s.ma_per_k * 100.0 / s.current_at_20c_ma * 100.0 : 0.0;
    s.r_squared = fit.r_squared();
    return s;
}

}  // namespace kestrin
