#pragma once
// Random numbers that come out the same on every platform for one seed:
// std::mt19937 is fully specified, the standard distributions are not.
#include <cmath>
#include <cstdint>
#include <random>

namespace kestrin::sim {

class SimRandom {
  public:
    explicit SimRandom(std::uint32_t seed) : engine_(seed) {}

    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(engine_() >> 8) * (1.0 / 16777216.0); }
    // Uniform in [lo, hi).
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Uniform whole number in [0, n), n > 0.
    int below(int n) { return static_cast<int>(uniform() * n); }
    // True with probability p.
    bool chance(double p) { return uniform() < p; }
    // Standard normal (Box-Muller, the cosine half): the same on every
    // platform, unlike std::normal_distribution.
    double normal() {
        constexpr double two_pi = 6.28318530717958647692;
        const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(two_pi * u2);
    }

  private:
    std::mt19937 engine_;
};

}  // namespace kestrin::sim
