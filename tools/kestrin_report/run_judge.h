#pragma once
// The judging of a run as it streams past: a FixVisitor that holds every
// position frame of the report against the truth (when there is one), finds
// the resets and their TTFFs, and keeps the errors for the plots in time
// buckets of their own, in memory bounded like the other plots.
#include <memory>
#include <optional>
#include <string>

#include "tools/kestrin_report/run_accuracy.h"
#include "tools/kestrin_report/run_builder.h"
#include "tools/kestrin_report/thermal_analysis.h"
#include "tools/kestrin_report/ttff_events.h"

namespace kestrin::report {

// Series of the error plots.
enum ErrorSeries : std::size_t { e_pos3d, e_radial, e_along, e_cross, e_vel3d, error_series_count };

class RunJudge : public FixVisitor {
  public:
    // truth: null when there is none; campaign: null without --campaign;
    // both must outlive the judge.
    RunJudge(const Truth* truth, const Campaign* campaign = nullptr,
             const JudgeSettings& settings = {}, const PlateauSettings& plateaus = {});
    // The truth read as the fixes go (truth_stream.h): each judge reads it
    // with a cursor of its own.
    RunJudge(const TruthIndex& truth, TruthOpener open, const Campaign* campaign = nullptr,
             const JudgeSettings& settings = {}, const PlateauSettings& plateaus = {});
    void fix(double t, const PositionFrame& p) override;
    void settings_report() override { ttff_.settings_report(); }

    // Null without a truth.
    const Accuracy* accuracy() const { return accuracy_ ? &accuracy_->result() : nullptr; }
    const TimeBuckets* error_plots() const { return accuracy_ ? &plots_ : nullptr; }
    // Why the truth could not be read again as it was indexed; empty if it was.
    std::string truth_error() const { return accuracy_ ? accuracy_->truth_error() : ""; }
    TtffSummary ttff(double period) { return ttff_.finish(period); }
    // The thermal campaign's plateaus, ramps and fits, the resets placed in
    // their plateaus; once, after ttff().
    ThermalResult thermal(const TtffSummary& ttff) { return thermal_.finish(ttff); }
    // The receiver's temperature over the frames that carry it (min, max);
    // nothing when none does.
    std::optional<std::pair<double, double>> temperature() const { return temperature_; }

  private:
    std::optional<AccuracyBuilder> accuracy_;
    TtffTracker ttff_;
    ThermalAnalysis thermal_;
    TimeBuckets plots_{error_series_count};
    double last_t_ = no_value;
    std::optional<std::pair<double, double>> temperature_;
};

// The factory for RunOptions::visitors.
VisitorFactory run_judges(const Truth* truth, const Campaign* campaign = nullptr,
                          const JudgeSettings& settings = {}, const PlateauSettings& plateaus = {});
VisitorFactory run_judges(const TruthIndex& truth, TruthOpener open,
                          const Campaign* campaign = nullptr, const JudgeSettings& settings = {},
                          const PlateauSettings& plateaus = {});

}  // namespace kestrin::report
