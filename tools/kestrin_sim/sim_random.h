#pragma once
// Random numbers that come out the same on every platform for one seed:
// std::mt19937 is fully specified, the standard distributions are not.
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

  private:
    std::mt19937 engine_;
};

}  // namespace kestrin::sim
