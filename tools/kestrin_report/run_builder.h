#pragma once
// A run taken in one frame at a time, in memory bounded by the page, not by
// the run's length: the shape of the report's pipeline.
//
//   bytes -> CaptureReader or LogReader (run_data.h)
//         -> RunBuilder::position / settings / error, in input order
//         -> WeekPlacer: GPS time of the frame
//         -> OutlierFilter: a time that jumped away and straight back is
//            listed and goes no further (decided one frame late)
//         -> the --from/--to span: frames outside are only counted
//         -> TimelineBuilder (span, period, gaps, anomalies), the counts,
//            TimeBuckets (the plots), and every FixVisitor
//
// A FixVisitor is how more analysis joins without a second reading: each
// builder makes its own from the factory, and the one of the builder that
// wins (RunData::visitor) has seen every position frame of the report, in
// input order, with its GPS time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "decoder/message_set.h"
#include "tools/kestrin_report/plot_data.h"
#include "tools/kestrin_report/run_timeline.h"

namespace kestrin::report {

class FixVisitor {
  public:
    virtual ~FixVisitor() = default;
    // One position frame on the report's time line, t in GPS seconds.
    virtual void fix(double t, const PositionFrame& p) = 0;
    // A settings report came after the frame visited last (in input order,
    // before the next frame that is decided, whether visited or not).
    virtual void settings_report() {}
};
using VisitorFactory = std::function<std::unique_ptr<FixVisitor>()>;

struct RunOptions {
    double reference_unix = 0;       // a moment near the run: picks the week era
    std::optional<int> era;          // --week-era
    std::optional<double> from, to;  // the span to report, GPS seconds
    VisitorFactory visitors;         // none: no visitor
    std::size_t plot_buckets = TimeBuckets::default_buckets;
};

// What each plot series holds, one value per frame (NaN: none).
enum PlotSeries : std::size_t {
    s_pos_stat,
    s_sats,
    s_pdop,
    s_gdop,
    s_tracked,
    s_mean_cn0,
    s_rx_i,
    s_rx_u,
    s_rx_temp,
    s_height,
    s_speed,
    plot_series_count
};

// A settings or error report, at the time of the position frame before it
// (NaN: before the first).
struct SettingsEvent {
    double at = 0;
    SettingsReport settings;
};
struct ErrorEvent {
    double at = 0;
    std::uint8_t code = 0;
};

constexpr std::size_t listed_errors = 100;

// The kinds counted: the four position kinds and, for logs, 10-value
// records whose kind nothing tells (FrameKind::unknown).
constexpr std::size_t kind_slots = 5;
std::size_t kind_slot(FrameKind k);

struct RunFigures {
    std::array<std::size_t, kind_slots> kinds{};  // position frames reported, by kind_slot
    std::size_t positions = 0;                    // all of them
    std::size_t outside_span = 0;                 // left out by --from/--to
    std::vector<SettingsEvent> settings;          // the first and each change
    std::size_t settings_count = 0;
    std::vector<ErrorEvent> errors;  // the first listed_errors
    std::size_t error_count = 0;
    Timeline tl;
    std::shared_ptr<const TimeBuckets> plots;
    std::shared_ptr<FixVisitor> visitor;
};

class RunBuilder {
  public:
    explicit RunBuilder(const RunOptions& options);
    void position(const PositionFrame& p);
    void settings(const SettingsReport& s);
    void error(std::uint8_t code);
    // Lets the last frames through; the figures are complete after it.
    RunFigures finish();

  private:
    void decided(const OutlierFilter::Entry& e);
    bool in_span(double t) const {
        return (!options_.from || t >= *options_.from) && (!options_.to || t <= *options_.to);
    }

    RunOptions options_;
    WeekPlacer weeks_;
    OutlierFilter filter_;
    TimelineBuilder timeline_;
    std::shared_ptr<TimeBuckets> plots_;
    RunFigures out_;
    double last_t_ = no_value;  // the frame placed last
    double prev_kept_ = no_value;
    // For the visitor: the input index of the frame each settings report
    // came before, until that frame is decided (the filter holds a frame or
    // two, so this stays as short).
    std::size_t pushed_ = 0, decided_ = 0;
    std::deque<std::size_t> settings_before_;
};

}  // namespace kestrin::report
