// The plateau finder keeps running figures, not samples: what it finds must
// be what the rules say of the whole sequence. Checked against a plain
// reading of those rules that keeps every sample, on random chamber
// profiles, and on the edges of the rules one case at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tools/kestrin_report/error_statistics.h"
#include "tools/kestrin_report/thermal_plateaus.h"

namespace {

using kestrin::BasicPlateauFinder;
using kestrin::Plateau;
using kestrin::PlateauSettings;

struct Sample {
    double t, c;
};

// The figures of a plateau as sample numbers: which samples went in, and
// whether the stretches joined were each followed by the next.
struct Ids {
    struct Frame {
        std::size_t id = 0;
    };
    std::size_t n = 0;
    std::size_t lo = std::numeric_limits<std::size_t>::max(), hi = 0;
    bool in_order = true;

    void add(const Frame& f) {
        in_order = in_order && (n == 0 || f.id == hi + 1);
        lo = std::min(lo, f.id);
        hi = std::max(hi, f.id);
        ++n;
    }
    void merge(const Ids& o) {
        if (o.n == 0) {
            return;
        }
        in_order = in_order && o.in_order && (n == 0 || o.lo == hi + 1);
        lo = std::min(lo, o.lo);
        hi = std::max(hi, o.hi);
        n += o.n;
    }
};

struct Found {
    std::size_t first, last;  // sample numbers
};

// The rules read plainly, every sample at hand: a candidate grows while its
// samples stay within the band (until it is min_s long its start moves up
// instead); a gap over max_gap_s or a sample out of the band ends it; a
// plateau is then trimmed to the first and last samples within a quarter
// band (at least 0.5 C) of its median and kept when still min_s long.
std::vector<Found> plain_plateaus(const std::vector<Sample>& xs, const PlateauSettings& s) {
    std::vector<Found> out;
    std::size_t begin = 0;
    bool plateau = false;
    auto spread = [&](std::size_t from, std::size_t to) {
        double lo = xs[from].c, hi = xs[from].c;
        for (std::size_t i = from; i <= to; ++i) {
            lo = std::min(lo, xs[i].c);
            hi = std::max(hi, xs[i].c);
        }
        return hi - lo;
    };
    auto close = [&](std::size_t end) {
        if (plateau) {
            std::vector<double> v;
            for (std::size_t i = begin; i < end; ++i) {
                v.push_back(xs[i].c);
            }
            std::sort(v.begin(), v.end());
            const double median = v[v.size() / 2];
            const double half = std::max(s.band_c / 4, 0.5);
            std::size_t first = begin, last = end - 1;
            while (std::fabs(xs[first].c - median) > half) {
                ++first;
            }
            while (std::fabs(xs[last].c - median) > half) {
                --last;
            }
            if (xs[last].t - xs[first].t >= s.min_s) {
                out.push_back({first, last});
            }
        }
        begin = end;
        plateau = false;
    };
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i > 0 && xs[i].t - xs[i - 1].t > s.max_gap_s) {
            close(i);
        }
        if (spread(begin, i) > s.band_c) {
            if (plateau) {
                close(i);
            }
            while (spread(begin, i) > s.band_c) {
                ++begin;
            }
        }
        plateau = plateau || xs[i].t - xs[begin].t >= s.min_s;
    }
    close(xs.size());
    return out;
}

struct Result {
    std::vector<Plateau> plateaus;
    std::vector<Ids> figures;
};

Result stream(const std::vector<Sample>& xs, const PlateauSettings& s) {
    BasicPlateauFinder<Ids> finder(s);
    Result r;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        finder.add(xs[i].t, xs[i].c, Ids::Frame{i});
        for (Ids& f : finder.take_figures()) {
            r.figures.push_back(f);
        }
    }
    finder.finish();
    for (Ids& f : finder.take_figures()) {
        r.figures.push_back(f);
    }
    r.plateaus = finder.plateaus();
    return r;
}

// The streaming finder's plateaus are the plain reading's, each with the
// figures of exactly its samples.
void expect_same(const std::vector<Sample>& xs, const PlateauSettings& s) {
    const std::vector<Found> want = plain_plateaus(xs, s);
    const Result got = stream(xs, s);
    ASSERT_EQ(got.plateaus.size(), want.size());
    ASSERT_EQ(got.figures.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE("plateau " + std::to_string(k));
        const Plateau& p = got.plateaus[k];
        const Found& w = want[k];
        EXPECT_EQ(p.start, xs[w.first].t);
        EXPECT_EQ(p.end, xs[w.last].t);
        EXPECT_EQ(p.samples, w.last - w.first + 1);
        double sum = 0, lo = xs[w.first].c, hi = lo;
        bool saturated = false;
        for (std::size_t i = w.first; i <= w.last; ++i) {
            sum += xs[i].c;
            lo = std::min(lo, xs[i].c);
            hi = std::max(hi, xs[i].c);
            saturated = saturated || kestrin::temperature_saturated(xs[i].c);
        }
        EXPECT_NEAR(p.mean_c, sum / static_cast<double>(p.samples), 1e-9);
        EXPECT_EQ(p.min_c, lo);
        EXPECT_EQ(p.max_c, hi);
        EXPECT_EQ(p.saturated, saturated);
        const Ids& f = got.figures[k];
        EXPECT_EQ(f.n, p.samples);
        EXPECT_EQ(f.lo, w.first);
        EXPECT_EQ(f.hi, w.last);
        EXPECT_TRUE(f.in_order);
    }
}

// A chamber profile in the frame's half-degree steps: holds where the board
// dithers between neighbouring steps, ramps of either sign, silences, and
// the frame's ends where it saturates.
std::vector<Sample> random_profile(std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) {
        return lo + (hi - lo) * (static_cast<double>(rng()) / 4294967296.0);
    };
    std::vector<Sample> xs;
    double t = 0, c = std::round(uniform(-70, 70));
    auto push = [&](double value, double step_s) {
        const double frame = std::clamp(std::round(2 * value) / 2, -64.0, 63.5);
        xs.push_back({t, frame});
        t += step_s;
    };
    const double step_s = (rng() % 4 == 0) ? 2 : 1;
    for (int piece = 0; piece < 14; ++piece) {
        switch (rng() % 5) {
            case 0:
            case 1: {  // a hold, dithering by up to a step or two
                const int seconds = static_cast<int>(uniform(20, 900));
                const double dither = static_cast<double>(rng() % 3) * 0.5;
                for (int i = 0; i < seconds; i += static_cast<int>(step_s)) {
                    push(c + uniform(-dither, dither), step_s);
                }
                break;
            }
            case 2:
            case 3: {  // a ramp, a few K/h to a K/s, noisy
                const double to = uniform(-75, 75);
                const int seconds = static_cast<int>(uniform(30, 1200));
                const double noise = static_cast<double>(rng() % 2) * 0.4;
                for (int i = 0; i < seconds; i += static_cast<int>(step_s)) {
                    push(c + (to - c) * i / seconds + uniform(-noise, noise), step_s);
                }
                c = to;
                break;
            }
            default:  // silence, sometimes within the allowed gap
                t += uniform(1, 120);
        }
    }
    return xs;
}

TEST(PlateauFinder, FindsWhatTheRulesSayOnRandomProfiles) {
    const PlateauSettings settings[] = {
        {2.0, 300, 60}, {1.0, 120, 10}, {0.5, 60, 30}, {3.0, 600, 5}, {0.0, 60, 60}};
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        const std::vector<Sample> xs = random_profile(seed);
        for (const PlateauSettings& s : settings) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", band " + std::to_string(s.band_c) +
                         ", min " + std::to_string(s.min_s));
            expect_same(xs, s);
        }
    }
}

// Pieces of a profile at one sample a second, band 1 C, 100 s at least, a
// silence over 10 s ends a plateau.
struct Piece {
    enum Kind { hold, ramp, silence } kind;
    double c;  // hold: at (dithering one step up every other second when > 0); ramp: to
    int seconds;
    double dither = 0;
};

struct Edge {
    const char* name;
    double from_c;
    std::vector<Piece> pieces;
    struct Want {
        double start, end;
        bool saturated;
    };
    std::vector<Want> plateaus;
};

std::vector<Sample> play(double c, const std::vector<Piece>& pieces) {
    std::vector<Sample> xs;
    double t = 0;
    for (const Piece& p : pieces) {
        if (p.kind == Piece::silence) {
            t += p.seconds;
            continue;
        }
        const double from = c;
        for (int i = 0; i < p.seconds; ++i, t += 1) {
            const double v = p.kind == Piece::hold ? p.c + (i % 2 != 0 ? p.dither : 0.0)
                                                   : from + (p.c - from) * (i + 1) / p.seconds;
            xs.push_back({t, std::clamp(std::round(2 * v) / 2, -64.0, 63.5)});
        }
        c = p.c;
    }
    return xs;
}

TEST(PlateauFinder, EdgesOfTheRules) {
    using P = Piece;
    const std::vector<Edge> cases = {
        {"from the run's first sample, into a ramp",
         20,
         // The ramp's first sample, 20.5 C, is within half a degree.
         {{P::hold, 20, 150}, {P::ramp, 40, 40}},
         {{0, 150, false}}},
        {"from a ramp to the run's last sample",
         0,
         // 19 C starts the candidate, 19.5 C the plateau.
         {{P::ramp, 20, 40}, {P::hold, 20, 150}},
         {{38, 189, false}}},
        {"the ramp's last degrees inside the band are not the plateau",
         0,
         // A slow last ramp: ten samples each of 18.5, 19 (from 50 s, in
         // the band of 20 C) and 19.5 (from 60 s), then 20 C.
         {{P::ramp, 18, 36}, {P::ramp, 20, 40}, {P::hold, 20, 200}},
         {{60, 275, false}}},
        {"exactly the shortest plateau",
         5,
         {{P::hold, 5, 101}, {P::ramp, 30, 20}},
         {{0, 100, false}}},
        {"a second short", 5, {{P::hold, 5, 100}, {P::ramp, 30, 20}}, {}},
        {"a silence of the longest gap allowed",
         5,
         {{P::hold, 5, 60}, {P::silence, 0, 9}, {P::hold, 5, 60}},
         {{0, 128, false}}},
        {"a longer silence: two plateaus",
         5,
         {{P::hold, 5, 120}, {P::silence, 0, 10}, {P::hold, 5, 120}},
         {{0, 119, false}, {130, 249, false}}},
        {"a silence splits one too short on either side",
         5,
         {{P::hold, 5, 80}, {P::silence, 0, 30}, {P::hold, 5, 80}},
         {}},
        {"a spread of the whole band stays one plateau",
         -10,
         {{P::hold, -10, 150, 1.0}, {P::hold, -10, 150}},
         {{0, 299, false}}},
        {"a step beyond the band ends it",
         -10,
         {{P::hold, -10, 150}, {P::hold, -8.5, 150}},
         {{0, 149, false}, {150, 299, false}}},
        {"saturated hot",
         50,
         // 62.5 C at 18 s is a degree below the frame's end: not in it.
         {{P::ramp, 70, 30}, {P::hold, 70, 200}},
         {{19, 229, true}}},
        {"saturated cold, dithering off the end",
         -50,
         // -63.5 C from 18 s on is as much of it as -64 C.
         {{P::ramp, -64, 20}, {P::hold, -64, 200, 0.5}},
         {{18, 219, true}}},
        {"a plateau that drifts through its band: trimmed to the middle",
         0,
         // 0 to 1 C over 400 s: the median is 0.5, the plateau its steps
         // within half a degree, all of it.
         {{P::ramp, 0, 1}, {P::ramp, 1, 400}},
         {{0, 400, false}}},
    };
    const PlateauSettings s{1.0, 100, 10};
    for (const Edge& e : cases) {
        SCOPED_TRACE(e.name);
        const std::vector<Sample> xs = play(e.from_c, e.pieces);
        const Result got = stream(xs, s);
        ASSERT_EQ(got.plateaus.size(), e.plateaus.size());
        for (std::size_t k = 0; k < e.plateaus.size(); ++k) {
            EXPECT_EQ(got.plateaus[k].start, e.plateaus[k].start) << k;
            EXPECT_EQ(got.plateaus[k].end, e.plateaus[k].end) << k;
            EXPECT_EQ(got.plateaus[k].saturated, e.plateaus[k].saturated) << k;
        }
        expect_same(xs, s);
    }
}

// A day at one temperature, the board dithering over three steps, holds a
// few stretches once the plateau is known, not the day's samples.
TEST(PlateauFinder, ALongPlateauHoldsItsStepsNotItsSamples) {
    BasicPlateauFinder<Ids> finder(PlateauSettings{2.0, 600, 60});
    std::mt19937 rng(7);
    std::size_t most = 0;
    for (std::size_t i = 0; i < 86400; ++i) {
        finder.add(static_cast<double>(i), 25.0 + 0.5 * static_cast<double>(rng() % 3),
                   Ids::Frame{i});
        if (i > 600) {
            most = std::max(most, finder.held());
        }
    }
    EXPECT_LE(most, 2u * 3 + 1);
    finder.finish();
    ASSERT_EQ(finder.plateaus().size(), 1u);
    EXPECT_EQ(finder.take_figures().front().n, 86400u);
}

// Two sets joined give the figures of all their values together, whichever
// way the values are split.
TEST(PlateauFinder, JoinedFiguresAreTheFiguresOfAllTheValues) {
    const std::vector<double> values = {12.5, 3.25, 7.0, 7.0, 0.004, 91.0, 15.5, 2.0, 2.0, 44.0};
    kestrin::RunningStats whole;
    kestrin::report::ErrorStatistics whole_e;
    for (double v : values) {
        whole.add(v);
        whole_e.add(v);
    }
    for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{4}, values.size()}) {
        SCOPED_TRACE(split);
        kestrin::RunningStats a, b;
        kestrin::report::ErrorStatistics ea, eb;
        for (std::size_t i = 0; i < values.size(); ++i) {
            (i < split ? a : b).add(values[i]);
            (i < split ? ea : eb).add(values[i]);
        }
        a.merge(b);
        ea.merge(eb);
        EXPECT_EQ(a.n, whole.n);
        EXPECT_NEAR(a.mean, whole.mean, 1e-12);
        EXPECT_NEAR(a.sigma(), whole.sigma(), 1e-12);
        EXPECT_EQ(a.min, whole.min);
        EXPECT_EQ(a.max, whole.max);
        EXPECT_EQ(ea.count(), whole_e.count());
        EXPECT_NEAR(ea.rms(), whole_e.rms(), 1e-12);
        EXPECT_EQ(ea.max(), whole_e.max());
        for (double p : {50.0, 95.0, 100.0}) {
            EXPECT_EQ(ea.percentile(p), whole_e.percentile(p)) << p;
        }
    }
}

}  // namespace
