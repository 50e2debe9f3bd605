#pragma once
// A kestrin_ttff campaign's CSV (--campaign FILE): the moment each reset was
// sent and its start kind, so that the report times every reset from its
// real moment instead of from the frames around it.
//
// The CSV gives the host's UTC time the reset left the port (reset_utc) and,
// for a fixed run, the first fix frame's GPS week (10 bits) and time of week
// (week, tow_s) and the TTFF the host measured (ttff_s): the host received
// that frame at reset_utc + ttff_s. The difference between the frame's GPS
// time and that moment is the offset of the host's clock from the
// receiver's time line (with the frame's transmission time in it); its
// median over the fixed runs puts every reset, fixed or not, on the
// receiver's time line. The offsets of the runs must agree within
// max_offset_spread: a campaign against a simulator faster than real time,
// or a host clock stepped during the campaign, is refused rather than
// judged on a wrong time line. Columns are found by their header names, in
// any order; others are ignored.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::report {

enum class StartKind { cold, warm, unknown };
const char* start_kind_text(StartKind k);  // "cold", "warm", "kind unknown"

constexpr double max_offset_spread = 1.0;  // s

struct CampaignRun {
    int run = 0;
    StartKind kind = StartKind::unknown;
    double sent = 0;                 // the host's time, GPS seconds (UTC plus the leap seconds)
    double at = 0;                   // the reset on the receiver's time line (sent + offset)
    std::optional<double> ttff;      // s, as the campaign measured it
    std::string outcome;             // as written: fixed, no fix, rejected, no answer, ...
    std::optional<double> fix_time;  // the first fix frame's GPS time, week placed near sent
    bool taken() const { return outcome != "rejected" && outcome != "no answer"; }
};

struct Campaign {
    std::vector<CampaignRun> runs;  // in the order of their resets
    double offset = 0;              // receiver time minus host time, s
    std::size_t offset_runs = 0;    // fixed runs the offset comes from; 0: taken as 0
    double offset_spread = 0;       // largest minus smallest of them
};

class CampaignReader {
  public:
    // One line without its line end. False (and error, with the line
    // number) when the line is wrong.
    bool line(std::string_view text, std::string& error);
    bool finish(Campaign& campaign, std::string& error);

  private:
    enum Column { reset_utc, run, start, ttff_s, outcome, week, tow_s, column_count };
    std::size_t line_no_ = 0;
    bool have_header_ = false;
    int at_[column_count] = {};
    Campaign c_;
};

// Cells of one CSV line; a quoted cell may hold commas and doubled quotes.
std::vector<std::string> csv_cells(std::string_view line);

}  // namespace kestrin::report
