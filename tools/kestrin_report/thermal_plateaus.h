#pragma once
// A thermal campaign's shape from the receiver's own temperature: plateaus
// (the temperature steady within a band for at least a minimum time) and the
// ramps between them, found in one pass over the status frames with memory
// bounded by the plateaus found, not by the run; and the statistics a
// plateau table and the current-against-temperature fit need, kept as
// running sums.
//
// The frame carries -64 to +63.5 C; a value at either end may be saturated,
// so it never enters a fit and a plateau holding one is marked.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

namespace kestrin {

constexpr double frame_temperature_min_c = -64.0;
constexpr double frame_temperature_max_c = 63.5;

inline bool temperature_saturated(double c) {
    return c <= frame_temperature_min_c || c >= frame_temperature_max_c;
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

// Streaming: feed every status frame's time and temperature in time order,
// then finish(). A plateau ends at the first sample that leaves its band (or
// after a gap), and is kept when it lasted min_s; its edges are then trimmed
// to the samples within a quarter of the band of its median (at least the
// frame's 0.5 C step), so the last degrees of a ramp that fell inside the
// band are not counted as the plateau: its edges lie within that tolerance's
// share of the ramp (30 s of a 60 K/h ramp) and the board's lag.
class PlateauFinder {
  public:
    explicit PlateauFinder(PlateauSettings s) : s_(s) {}

    void add(double t, double temperature_c);
    void finish();

    const std::vector<Plateau>& plateaus() const { return found_; }
    // The time of the earliest sample that may still become part of a
    // plateau (infinity when none): whatever came before can be let go.
    double open_from() const {
        return window_.empty() ? std::numeric_limits<double>::infinity() : window_.front().t;
    }

  private:
    struct Sample {
        double t;
        double c;
    };
    void close_window();
    void shrink_to_band();

    PlateauSettings s_;
    std::deque<Sample> window_;  // the current candidate, in time order
    // Monotonic deques of the window's values for its running max and min.
    std::deque<double> max_q_, min_q_;
    bool in_plateau_ = false;
    std::vector<Plateau> found_;
};

// Mean, standard deviation, extremes (Welford: one pass, exact enough for
// weeks of samples).
struct RunningStats {
    std::size_t n = 0;
    double mean = 0;
    double m2 = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    void add(double v);
    double sigma() const;  // the sample's, n - 1; 0 below two values
};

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
