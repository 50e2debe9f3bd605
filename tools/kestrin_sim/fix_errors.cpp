#include "tools/kestrin_sim/fix_errors.h"

#include <cmath>

namespace kestrin::sim {

namespace {

// x(t + dt) = a x(t) + sigma sqrt(1 - a^2) w, a = exp(-dt / tau): the
// variance stays sigma^2 for every step length.
void gauss_markov(SimRandom& rng, std::array<double, 3>& x, double sigma, double tau, double dt) {
    const double a = std::exp(-dt / tau);
    const double drive = sigma * std::sqrt(1.0 - a * a);
    for (double& v : x) {
        v = a * v + drive * rng.normal();
    }
}

}  // namespace

void fix_errors_start(FixErrors& e) {
    for (double& v : e.pos) {
        v = e.pos_sigma * e.rng.normal();
    }
    for (double& v : e.vel) {
        v = e.vel_sigma * e.rng.normal();
    }
}

void fix_errors_step(FixErrors& e, double dt) {
    gauss_markov(e.rng, e.pos, e.pos_sigma, pos_error_tau_s, dt);
    gauss_markov(e.rng, e.vel, e.vel_sigma, vel_error_tau_s, dt);
}

void fix_errors_apply(const FixErrors& e, Fix& fix) {
    fix.x += e.pos[0];
    fix.y += e.pos[1];
    fix.z += e.pos[2];
    fix.vx += e.vel[0];
    fix.vy += e.vel[1];
    fix.vz += e.vel[2];
}

}  // namespace kestrin::sim
