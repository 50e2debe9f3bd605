#pragma once
// A thermal campaign as the receiver's status frames show it: the plateaus
// with what the receiver did on each (supply current and voltage, tracking,
// fix availability, resets, accuracy), the ramps between them, the supply
// current's fit against temperature, and the per-temperature means the
// plots against temperature draw. Taken one frame at a time, in memory
// bounded by what the page shows: neither a long plateau nor a long run
// makes it grow (thermal_plateaus.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoder/message_set.h"
#include "tools/kestrin_report/error_statistics.h"
#include "tools/kestrin_report/thermal_plateaus.h"
#include "tools/kestrin_report/ttff_events.h"

namespace kestrin::report {

// One TTFF after a reset or power-up within a plateau.
struct PlateauStart {
    double at = 0;               // GPS seconds of the reset
    std::optional<double> ttff;  // s, as the verdict judges it; none: no fix
};

// What one status frame brings to its plateau's figures.
struct PlateauFrame {
    float current = 0, voltage = 0;
    float cn0 = 0;     // mean of the tracked channels; NaN: none tracked
    double error = 0;  // 3D position error against the truth; NaN: not judged
    std::uint8_t tracked = 0;
    bool fix = false;  // "GPS pos" or "Verif GPS pos"
};

// The figures of a stretch of status frames; two stretches join.
struct FrameFigures {
    using Frame = PlateauFrame;
    std::size_t frames = 0, fixes = 0;
    RunningStats current_ma, voltage_v, tracked, cn0;
    ErrorStatistics errors;

    void add(const PlateauFrame& f);
    void merge(const FrameFigures& o);
};

struct PlateauFigures {
    Plateau plateau;
    std::size_t frames = 0;  // status frames within it
    std::size_t fixes = 0;   // of those in "GPS pos" or "Verif GPS pos"
    RunningStats current_ma, voltage_v, tracked;
    RunningStats cn0;  // per frame, the mean C/N0 of its tracked channels
    std::vector<PlateauStart> starts;
    // 3D position error of the judged fixes (with a truth); the 95th
    // percentile by the accuracy tables' rule (error_statistics.h: the
    // nearest rank, at most 0.1 % above it).
    std::size_t judged = 0;
    double err_mean = 0, err_rms = 0, err_p95 = 0, err_max = 0;

    double availability() const {
        return frames == 0 ? 0.0 : static_cast<double>(fixes) / static_cast<double>(frames);
    }
};

struct Ramp {
    double start = 0, end = 0;    // GPS seconds
    double from_c = 0, to_c = 0;  // temperature at either end
    double rate_k_per_h() const { return end > start ? (to_c - from_c) * 3600 / (end - start) : 0; }
};

// Frames of one frame temperature (the frame's 0.5 C step), for the plots
// against temperature.
struct TemperatureBin {
    RunningStats current_ma, cn0, tracked;
};
constexpr int temperature_bin_count = 256;  // -64 to +63.5 C
inline double bin_temperature(int bin) {
    return frame_temperature_min_c + 0.5 * bin;
}

struct ThermalResult {
    PlateauSettings settings;
    std::size_t status_frames = 0;
    std::size_t saturated = 0;  // frames at the frame's limits: out of the fits and the plots
    std::vector<PlateauFigures> plateaus;
    std::vector<Ramp> ramps;
    LinearFit current_fit;  // supply current (mA) against temperature (C)
    CurrentSlope slope;
    std::array<TemperatureBin, temperature_bin_count> bins;
    bool judged = false;  // a truth was given: the plateaus carry error statistics

    bool any() const { return status_frames > 0; }
};

class ThermalAnalysis {
  public:
    ThermalAnalysis(const PlateauSettings& settings, bool judged);
    // A position frame; pos3d_error its 3D error against the truth (NaN:
    // not judged).
    void fix(double t, const PositionFrame& p, double pos3d_error);
    // The resets go to the plateaus they happened in.
    ThermalResult finish(const TtffSummary& ttff);

  private:
    struct Seen {
        double t, c;
    };
    void take_new_plateaus();

    BasicPlateauFinder<FrameFigures> finder_;
    ThermalResult r_;
    std::optional<Seen> first_, last_;
};

// Which plateau is coldest and hottest (by mean temperature); nothing
// without two plateaus at different temperatures.
std::optional<std::pair<std::size_t, std::size_t>> coldest_and_hottest(const ThermalResult& r);

}  // namespace kestrin::report
