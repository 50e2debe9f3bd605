#pragma once
// Errors of the receiver's solution against the true orbit: on each ECEF
// axis, the position error and the velocity error are each a first-order
// Gauss-Markov process (exponentially correlated noise) with a standard
// deviation and a correlation time, so that fixes wander slowly around the
// truth the way a real solution does, rather than jumping from epoch to
// epoch. A plain state record and one step function; deterministic for a
// seed.
#include <array>
#include <cstdint>

#include "tools/kestrin_sim/fix.h"
#include "tools/kestrin_sim/sim_random.h"

namespace kestrin::sim {

constexpr double default_pos_sigma_m = 3.0;     // per axis
constexpr double default_vel_sigma_mps = 0.05;  // per axis
constexpr double pos_error_tau_s = 60.0;
constexpr double vel_error_tau_s = 30.0;

struct FixErrors {
    FixErrors(double pos_sigma_m, double vel_sigma_mps, std::uint32_t seed)
        : pos_sigma(pos_sigma_m), vel_sigma(vel_sigma_mps), rng(seed) {}

    double pos_sigma;  // m, 0 for none
    double vel_sigma;  // m/s, 0 for none
    SimRandom rng;
    std::array<double, 3> pos{};  // m, x y z
    std::array<double, 3> vel{};  // m/s
};

// Draws errors from the processes' steady state (as if they had always run).
void fix_errors_start(FixErrors& e);

// Advances the processes by dt seconds (any dt >= 0: a longer step just
// correlates less).
void fix_errors_step(FixErrors& e, double dt);

// Adds the errors to the ECEF position and velocity of fix (before its
// geodetic position is derived).
void fix_errors_apply(const FixErrors& e, Fix& fix);

}  // namespace kestrin::sim
