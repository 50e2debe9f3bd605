#pragma once
// Every fix of a run against the truth: statistics of each error per fix
// state ("GPS pos", "Verif GPS pos") and over all fixes, and the fixes that
// could not be judged and why, taken one frame at a time. A fix is a
// position frame in state "GPS pos" or "Verif GPS pos"; "No pos" and
// "Propag pos" frames are not fixes and are not judged.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/kestrin_report/error_statistics.h"
#include "tools/kestrin_report/fix_errors.h"
#include "tools/kestrin_report/truth_reader.h"
#include "tools/kestrin_report/truth_stream.h"

namespace kestrin::report {

enum class ErrorKind { pos3d, radial, along, cross, north, east, up, vel3d };
constexpr std::size_t error_kind_count = 8;

struct ErrorKindEntry {
    ErrorKind kind;
    const char* name;  // as the tables show it
    const char* key;   // in JSON
    const char* unit;
};
inline constexpr ErrorKindEntry error_kinds[error_kind_count] = {
    {ErrorKind::pos3d, "3D position", "pos3d", "m"},
    {ErrorKind::radial, "Radial", "radial", "m"},
    {ErrorKind::along, "Along-track", "along", "m"},
    {ErrorKind::cross, "Cross-track", "cross", "m"},
    {ErrorKind::north, "North", "north", "m"},
    {ErrorKind::east, "East", "east", "m"},
    {ErrorKind::up, "Up", "up", "m"},
    {ErrorKind::vel3d, "3D velocity", "vel3d", "m/s"},
};

struct ErrorGroup {
    const char* name;  // "GPS pos", "Verif GPS pos", "All fixes"
    const char* key;
    std::array<ErrorStatistics, error_kind_count> stats;
    const ErrorStatistics& of(ErrorKind k) const { return stats[static_cast<std::size_t>(k)]; }
};

// How a fix is judged: a fix whose truth is not known to better than
// max_estimate (the interpolation's estimated error) is not judged.
struct JudgeSettings {
    double max_estimate = 0.01;  // m: 1 cm, or 1 % of the smallest position limit if less
};

struct Accuracy {
    bool truth_velocity = false;  // the truth file has velocity: Hermite, velocity judged
    std::array<ErrorGroup, 3> groups{
        {{"GPS pos", "gps", {}}, {"Verif GPS pos", "verified", {}}, {"All fixes", "all", {}}}};
    std::size_t fixes = 0;  // frames in a fix state
    std::size_t judged = 0;
    std::size_t before_span = 0, after_span = 0, in_gap = 0;  // fixes not judged
    std::size_t too_few = 0;        // too few truth epochs around the fix to estimate
    std::size_t over_estimate = 0;  // the interpolation's estimated error above max_estimate
    double max_estimate = 0.01;     // m, as set
    double largest_estimate = 0;    // m: the largest estimate of a judged fix
    double truth_from = 0, truth_to = 0;
    std::size_t truth_epochs = 0;

    const ErrorGroup& all() const { return groups[2]; }
    std::size_t not_judged() const {
        return before_span + after_span + in_gap + too_few + over_estimate;
    }
};

class AccuracyBuilder {
  public:
    explicit AccuracyBuilder(const Truth& truth, const JudgeSettings& settings = {});
    // The truth read as the fixes go (truth_stream.h).
    AccuracyBuilder(const TruthIndex& truth, TruthOpener open, const JudgeSettings& settings = {});
    // A position frame at GPS time t: its errors when it is a fix that could
    // be judged.
    std::optional<FixError> fix(double t, const PositionFrame& p);
    const Accuracy& result() const { return a_; }
    // Why the truth could not be read again as it was (the judging is then
    // void); empty when it could or is held whole.
    std::string truth_error() const { return cursor_ ? cursor_->error() : std::string(); }

  private:
    const Truth* truth_ = nullptr;
    std::unique_ptr<TruthCursor> cursor_;
    bool velocity_ = false;
    Accuracy a_;
    std::size_t hint_ = 0;
};

}  // namespace kestrin::report
