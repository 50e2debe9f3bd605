#pragma once
// A thermal campaign's shape from the receiver's own temperature: plateaus
// (the temperature steady within a band for at least a minimum time) and the
// ramps between them, found in one pass over the status frames; and the
// statistics a plateau table and the current-against-temperature fit need,
// kept as running sums.
//
// The frame carries -64 to +63.5 C; a value at either end may be saturated,
// so it never enters a fit and a plateau holding one is marked.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

namespace kestrin {

constexpr double frame_temperature_min_c = -64.0;
constexpr double frame_temperature_max_c = 63.5;
constexpr double frame_temperature_step_c = 0.5;
constexpr int frame_temperature_steps = 256;  // -64 to +63.5 C

inline bool temperature_saturated(double c) {
    return c <= frame_temperature_min_c || c >= frame_temperature_max_c;
}

// The frame's step nearest to c (0 for -64 C, 255 for +63.5 C); values
// beyond the frame's range count as its ends (and what is no number as the
// lower one).
inline int temperature_step(double c) {
    const double k = std::round((c - frame_temperature_min_c) / frame_temperature_step_c);
    return !(k > 0)                           ? 0
           : k >= frame_temperature_steps - 1 ? frame_temperature_steps - 1
                                              : static_cast<int>(k);
}

struct PlateauSettings {
    double band_c = 2.0;      // highest minus lowest temperature within a plateau
    double min_s = 1800.0;    // shortest plateau
    double max_gap_s = 60.0;  // a longer silence ends a plateau
};

struct Plateau {
    double start = 0;  // s (the run's time axis) of its first sample
    double end = 0;    // of its last
    double mean_c = 0;
    double min_c = 0;
    double max_c = 0;
    std::size_t samples = 0;
    bool saturated = false;  // a sample at the frame's limits
};

// Mean, standard deviation, extremes (Welford: one pass, exact enough for
// weeks of samples); two sets of samples join into the set of both.
struct RunningStats {
    std::size_t n = 0;
    double mean = 0;
    double m2 = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    void add(double v);
    void merge(const RunningStats& other);
    double sigma() const;  // the sample's, n - 1; 0 below two values
};

// The temperatures of a stretch of samples.
struct TemperatureFigures {
    std::size_t n = 0;
    double sum = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    bool saturated = false;

    void add(double c) {
        ++n;
        sum += c;
        min = c < min ? c : min;
        max = c > max ? c : max;
        saturated = saturated || temperature_saturated(c);
    }
    void merge(const TemperatureFigures& o) {
        n += o.n;
        sum += o.sum;
        min = o.min < min ? o.min : min;
        max = o.max > max ? o.max : max;
        saturated = saturated || o.saturated;
    }
};

// What a finder keeps of each plateau besides its temperatures: nothing.
// Another Figures type has a Frame type (what one sample brings), add(Frame)
// and merge(Figures) (the other's samples follow this one's).
struct NoFigures {
    struct Frame {};
    void add(const Frame&) {}
    void merge(const NoFigures&) {}
};

// Streaming: feed every status frame's time and temperature (and what the
// caller's figures take of it) in input order, then finish(). A plateau
// ends at the first sample that leaves its band (or after a gap), and is
// kept when it lasted min_s; its edges are then trimmed to the samples within
// a quarter of the band of its median (at least the frame's 0.5 C step), so
// the last degrees of a ramp that fell inside the band are not counted as the
// plateau: its edges lie within that tolerance's share of the ramp (30 s of a
// 60 K/h ramp) and the board's lag.
//
// Memory does not grow with a plateau's length nor with the run. Until a
// candidate has lasted min_s its samples are kept (its start moves while the
// temperature still drifts out of the band); from then on it is summed up:
// a count per frame step for the median, the first and last sample of each
// step, and the figures of a few stretches whose edges are the only places
// the trimming can cut: where a step is seen first, and after where a step
// was seen last. A plateau spans few steps, so it holds few stretches.
template <class Figures>
class BasicPlateauFinder {
  public:
    using Frame = typename Figures::Frame;

    explicit BasicPlateauFinder(PlateauSettings s) : s_(s) {}

    void add(double t, double c, const Frame& frame = Frame{});
    void finish() { end_candidate(); }

    const std::vector<Plateau>& plateaus() const { return found_; }
    // The figures of the plateaus found since the last call, in order.
    std::vector<Figures> take_figures() { return std::exchange(figures_, {}); }
    // What it holds now: the samples of a candidate not yet min_s long, or
    // the stretches of a plateau (at most two per frame step within it).
    std::size_t held() const { return window_.size() + stretches_.size(); }

  private:
    struct Sample {
        double t;
        double c;
        int step;
        Frame frame;
    };
    // Consecutive samples [first, last] (by input index) and their figures.
    struct Stretch {
        std::uint64_t first, last;
        int first_step, last_step;
        TemperatureFigures temperature;
        Figures figures;
    };
    struct StepSeen {
        std::uint64_t count = 0;
        std::uint64_t first = 0, last = 0;  // input indexes
        double first_t = 0, last_t = 0;
    };

    bool out_of_band(int lo, int hi) const {
        return (hi - lo) * frame_temperature_step_c > s_.band_c;
    }
    void candidate(const Sample& x);
    void summed(const Sample& x);
    void start_summing();
    void end_candidate();

    PlateauSettings s_;
    std::uint64_t index_ = 0;  // of the next sample
    bool have_last_ = false;
    double last_t_ = 0;
    // The candidate not yet min_s long: its samples, and monotonic deques of
    // their steps for its running highest and lowest.
    std::deque<Sample> window_;
    std::deque<int> max_q_, min_q_;
    // The plateau being summed up.
    bool in_plateau_ = false;
    std::array<StepSeen, frame_temperature_steps> steps_{};
    int lo_ = 0, hi_ = 0;  // lowest and highest step in it
    std::vector<Stretch> stretches_;
    std::vector<Plateau> found_;
    std::vector<Figures> figures_;
};

using PlateauFinder = BasicPlateauFinder<NoFigures>;

template <class Figures>
void BasicPlateauFinder<Figures>::add(double t, double c, const Frame& frame) {
    if (have_last_ && t - last_t_ > s_.max_gap_s) {
        end_candidate();
    }
    have_last_ = true;
    last_t_ = t;
    const Sample x{t, c, temperature_step(c), frame};
    if (in_plateau_) {
        if (out_of_band(std::min(lo_, x.step), std::max(hi_, x.step))) {
            // The sample that left the band belongs to what follows.
            end_candidate();
            candidate(x);
        } else {
            summed(x);
        }
        return;
    }
    candidate(x);
}

template <class Figures>
void BasicPlateauFinder<Figures>::candidate(const Sample& x) {
    window_.push_back(x);
    while (!max_q_.empty() && max_q_.back() < x.step) {
        max_q_.pop_back();
    }
    max_q_.push_back(x.step);
    while (!min_q_.empty() && min_q_.back() > x.step) {
        min_q_.pop_back();
    }
    min_q_.push_back(x.step);
    // Not yet a plateau: its start moves up until it fits the band.
    while (out_of_band(min_q_.front(), max_q_.front())) {
        const int gone = window_.front().step;
        window_.pop_front();
        if (max_q_.front() == gone) {
            max_q_.pop_front();
        }
        if (min_q_.front() == gone) {
            min_q_.pop_front();
        }
    }
    if (window_.back().t - window_.front().t >= s_.min_s) {
        start_summing();
    }
}

template <class Figures>
void BasicPlateauFinder<Figures>::start_summing() {
    in_plateau_ = true;
    lo_ = hi_ = window_.front().step;
    std::deque<Sample> window;
    window.swap(window_);
    max_q_.clear();
    min_q_.clear();
    for (const Sample& x : window) {
        summed(x);
    }
}

template <class Figures>
void BasicPlateauFinder<Figures>::summed(const Sample& x) {
    const std::uint64_t i = index_++;
    lo_ = std::min(lo_, x.step);
    hi_ = std::max(hi_, x.step);
    StepSeen& seen = steps_[static_cast<std::size_t>(x.step)];
    const bool before = seen.count > 0;
    const std::uint64_t previous = seen.last;
    if (!before) {
        seen.first = i;
        seen.first_t = x.t;
    }
    ++seen.count;
    seen.last = i;
    seen.last_t = x.t;
    if (!stretches_.empty() && stretches_.back().last_step == x.step) {
        Stretch& s = stretches_.back();
        s.last = i;
        s.temperature.add(x.c);
        s.figures.add(x.frame);
        return;
    }
    Stretch fresh{i, i, x.step, x.step, {}, {}};
    fresh.temperature.add(x.c);
    fresh.figures.add(x.frame);
    stretches_.push_back(std::move(fresh));
    if (!before) {
        return;
    }
    // The edge after this step's previous sample was needed while that was
    // its last; it stays only where another step is seen first.
    for (std::size_t k = stretches_.size() - 1; k-- > 0;) {
        if (stretches_[k].last != previous) {
            continue;
        }
        Stretch& next = stretches_[k + 1];
        if (steps_[static_cast<std::size_t>(next.first_step)].first != next.first) {
            Stretch& s = stretches_[k];
            s.last = next.last;
            s.last_step = next.last_step;
            s.temperature.merge(next.temperature);
            s.figures.merge(next.figures);
            stretches_.erase(stretches_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        }
        break;
    }
}

template <class Figures>
void BasicPlateauFinder<Figures>::end_candidate() {
    if (in_plateau_) {
        // The median: the (n / 2)-th smallest sample, counting from 0.
        std::uint64_t n = 0;
        for (int k = lo_; k <= hi_; ++k) {
            n += steps_[static_cast<std::size_t>(k)].count;
        }
        int median = lo_;
        for (std::uint64_t below = 0;; ++median) {
            below += steps_[static_cast<std::size_t>(median)].count;
            if (below > n / 2) {
                break;
            }
        }
        // A quarter of the band, never finer than the frame's half-degree
        // step (a board between two steps dithers by one): the last degrees
        // of a slow ramp stay out. The plateau runs from the first sample of
        // a step that near the median to the last one of such a step.
        const double half = std::max(s_.band_c / 4, frame_temperature_step_c);
        bool any = false;
        StepSeen edges;
        for (int k = lo_; k <= hi_; ++k) {
            const StepSeen& seen = steps_[static_cast<std::size_t>(k)];
            if (seen.count == 0 || std::fabs(k - median) * frame_temperature_step_c > half) {
                continue;
            }
            if (!any || seen.first < edges.first) {
                edges.first = seen.first;
                edges.first_t = seen.first_t;
            }
            if (!any || seen.last > edges.last) {
                edges.last = seen.last;
                edges.last_t = seen.last_t;
            }
            any = true;
        }
        if (any && edges.last_t - edges.first_t >= s_.min_s) {
            TemperatureFigures temperature;
            Figures figures;
            for (Stretch& s : stretches_) {
                if (s.first >= edges.first && s.last <= edges.last) {
                    temperature.merge(s.temperature);
                    figures.merge(s.figures);
                }
            }
            Plateau p;
            p.start = edges.first_t;
            p.end = edges.last_t;
            p.mean_c = temperature.sum / static_cast<double>(temperature.n);
            p.min_c = temperature.min;
            p.max_c = temperature.max;
            p.samples = temperature.n;
            p.saturated = temperature.saturated;
            found_.push_back(p);
            figures_.push_back(std::move(figures));
        }
        for (int k = lo_; k <= hi_; ++k) {
            steps_[static_cast<std::size_t>(k)] = StepSeen{};
        }
        stretches_.clear();
        in_plateau_ = false;
    }
    window_.clear();
    max_q_.clear();
    min_q_.clear();
    index_ = 0;
}

// Least squares line y = a + b x, kept as centred running sums.
struct LinearFit {
    std::size_t n = 0;
    double mean_x = 0, mean_y = 0;
    double sxx = 0, syy = 0, sxy = 0;

    void add(double x, double y);
    bool valid() const;  // two distinct x at least
    double slope() const;
    double intercept() const;
    double at(double x) const { return intercept() + slope() * x; }
    double r_squared() const;
};

// The current's rise with temperature as a power budget states it: the
// fitted slope in mA per kelvin, and in per cent per 100 K of the fitted
// current at 20 C.
struct CurrentSlope {
    double ma_per_k = 0;
    double percent_per_100k = 0;
    double current_at_20c_ma = 0;
    double r_squared = 0;
};
CurrentSlope current_slope(const LinearFit& current_against_temperature);

}  // namespace kestrin
