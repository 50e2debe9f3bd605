// The fixes against the truth: their errors have the standard deviations
// and the slow correlation asked for, and the truth log holds the true
// orbit in its documented form, finely enough to be interpolated.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/message_set.h"
#include "tests/sim/wire_frames.h"
#include "tools/kestrin_sim/simulator.h"
#include "tools/kestrin_sim/truth_log.h"

using namespace kestrin::sim;
using kestrin_test::cut;

namespace {

constexpr double t0 = 2300 * 604800.0 + 1000.0;  // a whole GPS second

struct TruthRow {
    int week = 0;
    double tow = 0;
    double v[6] = {};  // x y z vx vy vz
    std::vector<std::string> fields;
};

std::vector<TruthRow> parse_truth(const std::string& text) {
    std::vector<TruthRow> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        TruthRow r;
        std::string field;
        std::istringstream fs(line);
        while (std::getline(fs, field, ',')) {
            r.fields.push_back(field);
        }
        if (r.fields.size() == 8) {
            r.week = std::stoi(r.fields[0]);
            r.tow = std::stod(r.fields[1]);
            for (int i = 0; i < 6; ++i) {
                r.v[i] = std::stod(r.fields[static_cast<std::size_t>(i + 2)]);
            }
        }
        rows.push_back(r);
    }
    return rows;
}

// Runs the simulator for seconds of ECEF_POS_VELOCITY frames with the truth
// log on; the errors frame minus truth, per epoch, in the order x y z vx vy vz.
struct ErrorRun {
    ErrorRun(double pos_sigma, double vel_sigma, std::uint32_t seed, int seconds) {
        SimConfig cfg;
        cfg.pos_sigma = pos_sigma;
        cfg.vel_sigma = vel_sigma;
        cfg.seed = seed;
        cfg.start.message = 3;
        cfg.start.mask2 = 0;
        cfg.truth_log = true;
        Simulator sim(cfg);
        SimOutput out;
        sim.start(t0, out);
        std::map<double, TruthRow> truth;
        for (int t = 0; t <= seconds; t += 5) {
            sim.advance(t0 + t, out);
            for (const TruthRow& r : parse_truth(out.truth)) {
                truth[r.tow] = r;
            }
            for (const auto& f : cut(out.binary).frames) {
                const auto p = kestrin::decode_position(f.data(), f.size());
                if (!p) {
                    continue;
                }
                const TruthRow& r = truth.at(p->tow);
                const double got[6] = {p->x, p->y, p->z, p->vx, p->vy, p->vz};
                std::array<double, 6> e{};
                for (int i = 0; i < 6; ++i) {
                    e[static_cast<std::size_t>(i)] = got[i] - r.v[i];
                }
                errors.push_back(e);
            }
            wire += out.binary;
            out = {};
        }
    }
    // Pooled over the three axes from `first`: mean, RMS and the
    // autocorrelation at lag (epochs).
    struct Stats {
        double mean = 0, rms = 0, corr1 = 0, corr_tau = 0;
    };
    Stats stats(std::size_t first, int tau) const {
        Stats s;
        double n = 0, lag1 = 0, lagt = 0, n1 = 0, nt = 0;
        for (std::size_t k = 0; k < errors.size(); ++k) {
            for (std::size_t i = first; i < first + 3; ++i) {
                s.mean += errors[k][i];
                s.rms += errors[k][i] * errors[k][i];
                n += 1;
                if (k >= 1) {
                    lag1 += errors[k][i] * errors[k - 1][i];
                    n1 += 1;
                }
                if (k >= static_cast<std::size_t>(tau)) {
                    lagt += errors[k][i] * errors[k - static_cast<std::size_t>(tau)][i];
                    nt += 1;
                }
            }
        }
        const double var = s.rms / n;
        s.mean /= n;
        s.rms = std::sqrt(var);
        s.corr1 = lag1 / n1 / var;
        s.corr_tau = lagt / nt / var;
        return s;
    }

    std::vector<std::array<double, 6>> errors;
    std::string wire;
};

// 40 000 epochs: with correlation times of 60 s and 30 s the RMS of each
// axis scatters by about 3 % (pooled over three axes, under 2 %), its mean
// by about 4 % of sigma; the bounds below lie beyond six of those
// deviations, and the seeds are fixed. The frames' own steps (1/256 m,
// 1/512 m/s) add far less.
TEST(FixErrors, ErrorsAgainstTheTruthHaveTheAskedSigmasAndCorrelation) {
    const struct {
        double pos_sigma, vel_sigma;
        std::uint32_t seed;
    } cases[] = {{3.0, 0.05, 1}, {10.0, 0.2, 2}, {1.0, 0.01, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("pos " + std::to_string(c.pos_sigma) + " vel " + std::to_string(c.vel_sigma));
        const ErrorRun run(c.pos_sigma, c.vel_sigma, c.seed, 40000);
        ASSERT_GE(run.errors.size(), 40000u);
        const struct {
            std::size_t first;
            double sigma, tau;
        } parts[] = {{0, c.pos_sigma, pos_error_tau_s}, {3, c.vel_sigma, vel_error_tau_s}};
        for (const auto& part : parts) {
            const auto s = run.stats(part.first, static_cast<int>(part.tau));
            EXPECT_NEAR(s.rms, part.sigma, 0.12 * part.sigma) << "axis group " << part.first;
            EXPECT_LT(std::fabs(s.mean), 0.25 * part.sigma) << "axis group " << part.first;
            // Slowly correlated: almost the same from one epoch to the next,
            // about exp(-1) apart after one correlation time.
            EXPECT_GT(s.corr1, std::exp(-1.0 / part.tau) - 0.02) << "axis group " << part.first;
            EXPECT_NEAR(s.corr_tau, std::exp(-1.0), 0.2) << "axis group " << part.first;
        }
    }
}

// Sigma 0: the fixes are the orbit, to the frames' steps; and the errors
// follow the seed.
TEST(FixErrors, NoneAtZeroAndTheSameForTheSameSeed) {
    const ErrorRun exact(0, 0, 5, 600);
    ASSERT_GE(exact.errors.size(), 600u);
    for (const auto& e : exact.errors) {
        for (std::size_t i = 0; i < 3; ++i) {
            ASSERT_LE(std::fabs(e[i]), 0.5 / 256 + 1e-4);
            ASSERT_LE(std::fabs(e[i + 3]), 0.5 / 512 + 1e-5);
        }
    }
    EXPECT_EQ(ErrorRun(3, 0.05, 7, 300).wire, ErrorRun(3, 0.05, 7, 300).wire);
    EXPECT_NE(ErrorRun(3, 0.05, 7, 300).wire, ErrorRun(3, 0.05, 8, 300).wire);
}

// The log's form: the header, then one line per epoch, the full GPS week
// (across a week's end), the stated decimals, values that are the orbit.
TEST(TruthLog, OneLinePerEpochInTheDocumentedForm) {
    EXPECT_EQ(truth_header(), "week,tow,x,y,z,vx,vy,vz\n");
    EcefState s;
    s = {4312345.12344, -1234567.89016, 5012345.6789, 1234.567891, -567.890123, -0.000004};
    EXPECT_EQ(truth_line(2400 * 604800.0 + 345600.0, s),
              "2400,345600.000,4312345.1234,-1234567.8902,5012345.6789,1234.56789,-567.89012,"
              "-0.00000\n");

    const double week_end = 2400 * 604800.0 - 3.0;  // three epochs before week 2400
    SimConfig cfg;
    cfg.truth_log = true;
    cfg.pos_sigma = 5;  // the truth has no errors whatever the fixes have
    Simulator sim(cfg);
    SimOutput out;
    sim.start(week_end, out);
    for (int t = 1; t <= 8; ++t) {
        sim.advance(week_end + t, out);
    }
    const std::vector<TruthRow> rows = parse_truth(out.truth);
    ASSERT_EQ(rows.size(), 9u) << out.truth;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const TruthRow& r = rows[k];
        ASSERT_EQ(r.fields.size(), 8u);
        const double epoch = week_end + static_cast<double>(k);
        EXPECT_EQ(r.week, k < 3 ? 2399 : 2400) << "the full week, not modulo 1024";
        EXPECT_EQ(r.tow, k < 3 ? 604797.0 + static_cast<double>(k) : static_cast<double>(k - 3));
        for (std::size_t i = 2; i < 8; ++i) {
            const std::string& f = r.fields[i];
            EXPECT_EQ(f.size() - f.find('.') - 1, i < 5 ? 4u : 5u) << f;
        }
        const EcefState truth = sim.truth_at(epoch);
        const double want[6] = {truth.x, truth.y, truth.z, truth.vx, truth.vy, truth.vz};
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(r.v[i], want[i], i < 3 ? 0.5e-4 : 0.5e-5);
        }
    }
}

// Read back and interpolated between epochs (cubic Hermite on position and
// velocity, as a judge of the fixes would), the log gives the true orbit to
// a fifth of a millimetre and a millimetre per second: its own rounding
// (0.1 mm, 0.01 mm/s) is all that is lost.
TEST(TruthLog, InterpolatedItIsTheTrueOrbit) {
    SimConfig cfg;
    cfg.truth_log = true;
    cfg.orbit.altitude_m = 300e3;  // the lowest orbits bend the most
    Simulator sim(cfg);
    SimOutput out;
    sim.start(t0, out);
    for (int t = 5; t <= 600; t += 5) {
        sim.advance(t0 + t, out);
    }
    const std::vector<TruthRow> rows = parse_truth(out.truth);
    ASSERT_GE(rows.size(), 600u);
    double worst_pos = 0, worst_vel = 0;
    for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
        const TruthRow& a = rows[k];
        const TruthRow& b = rows[k + 1];
        const double h = b.tow - a.tow;
        ASSERT_EQ(h, 1.0);
        for (const double u : {0.25, 0.5, 0.8}) {
            const double h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u;
            const double h01 = -2 * u * u * u + 3 * u * u, h11 = u * u * u - u * u;
            const double d00 = (6 * u * u - 6 * u) / h, d10 = 3 * u * u - 4 * u + 1;
            const double d01 = (-6 * u * u + 6 * u) / h, d11 = 3 * u * u - 2 * u;
            // The orbit began at t0; its own time keeps the fraction exact,
            // which GPS seconds near 1.4e9 would round to 0.2 microseconds.
            const EcefState t = orbit_state(cfg.orbit, a.tow - rows[0].tow + u * h);
            const double want_p[3] = {t.x, t.y, t.z};
            const double want_v[3] = {t.vx, t.vy, t.vz};
            for (int i = 0; i < 3; ++i) {
                const double p =
                    h00 * a.v[i] + h10 * h * a.v[i + 3] + h01 * b.v[i] + h11 * h * b.v[i + 3];
                const double v = d00 * a.v[i] + d10 * a.v[i + 3] + d01 * b.v[i] + d11 * b.v[i + 3];
                worst_pos = std::max(worst_pos, std::fabs(p - want_p[i]));
                worst_vel = std::max(worst_vel, std::fabs(v - want_v[i]));
            }
        }
    }
    EXPECT_LT(worst_pos, 0.2e-3);
    EXPECT_LT(worst_vel, 1e-3);
}

}  // namespace
