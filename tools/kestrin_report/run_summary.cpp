/*
 * Lays out a run's figures and its timeline as tables of ready-made text. summary_tables() calls
 * one small function per table and fixes their order; each of these reads its input without
 * changing it and puts totals or caveats into notes. Where a list holds fewer entries than its
 * counter, the note gives the full count. summary_value() finds cells again by title and row name,
 * so those texts serve as keys as well as labels.
 */
#include "tools/kestrin_report/run_summary.h"

#include <cmath>

#include "decoder/number_text.h"

namespace kestrin::report {

namespace {

std::string count(std::uint64_t n) {
    return whole(static_cast<long long>(n));
}

// NaN marks an event that came before any position frame had given a time.
std::string event_time(double at) {
    return std::isnan(at) ? "before the first position frame" : gps_time_text(at);
}

// Code 7 gives "7 - X" when its name is X, and just "7" when the name is empty.
std::string coded(unsigned code, const std::string& name) {
    return name.empty() ? whole(code) : whole(code) + " - " + name;
}

SummaryTable run_table(const std::string& input_name, const RunData& run, const Timeline& tl,
                       bool era_given) {
    SummaryTable t{"Run", {}, {}, {}};
    t.rows.push_back({"Input file", input_name});
    if (run.kind == InputKind::capture) {
        t.rows.push_back({"Input", "raw capture, " + count(run.input_bytes) + " bytes"});
    } else {
        t.rows.push_back({"Input", "measurement log: " + count(run.lines) +
                                       " lines, broken lines skipped: " + count(run.broken_count)});
    }
    // Without frames the timeline has no span or period to show. The note tells an input without
    // positions from one whose positions were all outside the span asked for.
    if (tl.frames == 0) {
        t.notes.push_back(
            run.outside_span > 0
                ? "No position frame in the span asked for: the report has no time span."
                : "The input holds no position frame: the run has no time span.");
        return t;
    }
    // These are the smallest and largest times, not the first and last frame in input order, so
    // the duration can't be negative.
    t.rows.push_back({"Start", gps_time_text(tl.earliest)});
    t.rows.push_back({"End", gps_time_text(tl.latest)});
    t.rows.push_back({"Duration", duration_text(tl.latest - tl.earliest)});
    // A period of 0 means that none could be derived from the steps between frames.
    t.rows.push_back({"Frame period", tl.period > 0 ? shortest(tl.period) + " s" : "-"});
    // An era is 1024 weeks long: first_era 2 gives weeks 2048 to 3071.
    const int first = tl.first_era * 1024;
    t.rows.push_back(
        {"Week era", "weeks " + whole(first) + " to " + whole(first + 1023) +
                         (era_given ? " (--week-era)" : " (nearest the file's date)")});
    return t;
}

SummaryTable kinds_table(const RunData& run) {
    SummaryTable t{"Position frames", {"Kind", "Frames"}, {}, {}};
    const FrameKind kinds[] = {FrameKind::llh_pos, FrameKind::ecef_pos,
                               FrameKind::ecef_pos_velocity, FrameKind::ecef_pos_velocity_status};
    for (const FrameKind k : kinds) {
        t.rows.push_back({frame_kind_name(k), count(run.kinds[kind_slot(k)])});
    }
    // A log moves these frames to the file's kind when at least one record shows it, so the row
    // appears only when nothing could settle the kind.
    const std::size_t unplaced = run.kinds[kind_slot(FrameKind::unknown)];
    if (unplaced > 0) {
        t.rows.push_back({"LLH_POS or ECEF_POS (no position to tell)", count(unplaced)});
    }
    t.rows.push_back({"Total", count(run.positions)});
    if (run.outside_span > 0) {
        t.notes.push_back("Position frames outside the span asked for, left out: " +
                          count(run.outside_span));
    }
    if (run.positions == 0) {
        t.notes.push_back("No position frame in the input.");
    }
    return t;
}

SummaryTable no_position_table(const Timeline& tl) {
    SummaryTable t{"Time without a position", {"State", "Frames", "Time"}, {}, {}};
    // The time is derived from the frame count, not measured: 120 frames at a period of 0.5 s give
    // 60 s, shown as "1 min 00 s". Time lost in gaps is not part of it.
    t.rows.push_back(
        {"No pos", count(tl.no_pos), duration_text(static_cast<double>(tl.no_pos) * tl.period)});
    t.rows.push_back({"Propag pos", count(tl.propag_pos),
                      duration_text(static_cast<double>(tl.propag_pos) * tl.period)});
    t.notes.push_back("Each frame stands for one frame period.");
    return t;
}

// Shared by the gaps and the anomalies. The length keeps its sign, so a step back in time shows a
// minus.
void add_steps(SummaryTable& t, const std::vector<TimeStep>& steps, const std::string& what) {
    for (const TimeStep& s : steps) {
        t.rows.push_back(
            {what, gps_time_text(s.from), gps_time_text(s.to), duration_text(s.length())});
    }
}

SummaryTable gaps_table(const Timeline& tl) {
    SummaryTable t{"Gaps", {"", "Last frame before", "Next frame", "Length"}, {}, {}};
    // The count and total cover all gaps, while the rows hold only the longest. The 1.5 is written
    // out here and has to agree with gap_factor in the timeline.
    t.notes.push_back("Gaps with no frame for more than 1.5 frame periods: " + count(tl.gap_count) +
                      ", " + duration_text(tl.gap_total) + " in all" +
                      (tl.gap_count > tl.gaps.size() ? "; the longest listed" : ""));
    add_steps(t, tl.gaps, "gap");
    return t;
}

SummaryTable anomalies_table(const Timeline& tl) {
    SummaryTable t{"Time anomalies", {"", "From", "To", "Step"}, {}, {}};
    t.notes.push_back("Steps back in time: " + count(tl.backwards_count) +
                      "; jumps ahead by more than a day: " + count(tl.jump_count) +
                      " (the plots show the frames in time order).");
    // The outlier threshold is taken from outlier_away_s, so this text follows the constant; the
    // "more than a day" above is fixed text and has to follow leap_ahead_s by hand.
    t.notes.push_back(
        "Outliers, frames whose time jumped away by more than " + duration_text(outlier_away_s) +
        " and straight back: " + count(tl.outlier_count) +
        (tl.outlier_count > 0
             ? " (left out of the span and the plots" +
                   std::string(tl.outlier_count > tl.outliers.size() ? "; the first listed)" : ")")
             : ""));
    add_steps(t, tl.backwards, "backwards");
    add_steps(t, tl.jumps, "jump ahead");
    // Outlier rows start from the neighbour the frame was judged against. For an outlier at the
    // very start of the run that is the frame after it, as there is none before.
    for (const Outlier& o : tl.outliers) {
        t.rows.push_back({"outlier", gps_time_text(o.before), gps_time_text(o.t),
                          duration_text(o.t - o.before)});
    }
    return t;
}

SummaryTable settings_table(const RunData& run) {
    SummaryTable t{"Settings reports",
                   {"Time", "Serial", "Model", "UART 2 message", "Period", "Antenna"},
                   {},
                   {}};
    // The table is still returned for a log, with a note in place of rows, so the report keeps the
    // same sections for both kinds of input.
    if (run.kind == InputKind::log) {
        t.notes.push_back("A measurement log carries no settings reports.");
        return t;
    }
    for (const SettingsEvent& e : run.settings) {
        const SettingsReport& s = e.settings;
        const std::string antenna = antenna_text(s.antenna);
        // An antenna code without a text falls back to its number, so that the cell is not left
        // blank.
        t.rows.push_back({event_time(e.at), serial_text(s.serial),
                          coded(s.model, model_name(s.model)),
                          coded(s.message, com2_message_name(s.message)), whole(s.period) + " s",
                          antenna.empty() ? whole(s.antenna) : antenna});
    }
    // Built after the loop because t.rows.size() is the number of listed reports.
    t.notes.push_back("Settings reports: " + count(run.settings_count) + ", " +
                      count(t.rows.size()) + " of them with a change (listed, the first included)");
    return t;
}

SummaryTable errors_table(const RunData& run) {
    SummaryTable t{"Error reports", {"Time", "Code", "Name"}, {}, {}};
    if (run.kind == InputKind::log) {
        t.notes.push_back("A measurement log carries no error reports.");
        return t;
    }
    for (const ErrorEvent& e : run.errors) {
        t.rows.push_back({event_time(e.at), whole(e.code), error_name(e.code)});
    }
    // The note mentions a cut list only when the counter has gone past the stored events.
    t.notes.push_back("Error reports: " + count(run.error_count) +
                      (run.error_count > run.errors.size()
                           ? "; the first " + count(run.errors.size()) + " are listed"
                           : ""));
    return t;
}

SummaryTable reader_table(const RunData& run) {
    SummaryTable t{"Frame reader", {}, {}, {}};
    if (run.kind == InputKind::log) {
        t.notes.push_back("A measurement log holds no frames; these counts exist for captures.");
        return t;
    }
    for (const std::string& line : stats_lines(run.stats, run.unfinished)) {
        // Splits at the first ": ", so "a: b: 5" becomes "a" and "b: 5". Each line from
        // stats_lines() has to contain that separator, or the offsets below make no sense.
        const std::size_t colon = line.find(": ");
        t.rows.push_back({line.substr(0, colon), line.substr(colon + 2)});
    }
    return t;
}

SummaryTable broken_table(const RunData& run) {
    SummaryTable t{"Broken lines", {"Line", "Problem"}, {}, {}};
    // The count includes log records that showed the other 10-value kind, since LogReader adds
    // them at its finish.
    t.notes.push_back("Lines that are not records, skipped: " + count(run.broken_count) +
                      (run.broken_count > run.broken.size()
                           ? "; the first " + count(run.broken.size()) + " are listed"
                           : ""));
    for (std::size_t i = 0; i < run.broken.size(); ++i) {
        t.rows.push_back({count(run.broken[i].line), run.broken[i].reason});
    }
    return t;
}

}  // namespace

std::string gps_time_text(double gps_seconds) {
    // floor rather than truncation keeps the time of week from going negative: -1 s gives week -1,
    // TOW 604799. For 1391041000 s the week is 2300 and the remainder 1000 s.
    const double week = std::floor(gps_seconds / seconds_per_week);
    return "GPS week " + whole(static_cast<long long>(week)) + ", TOW " +
           fixed(gps_seconds - week * seconds_per_week, 0, 3) + " s (" + utc_text(gps_seconds) +
           " UTC)";
}

std::vector<SummaryTable> summary_tables(const std::string& input_name, const RunData& run,
                                         const Timeline& tl, bool era_given) {
    std::vector<SummaryTable> out;
    out.push_back(run_table(input_name, run, tl, era_given));
    out.push_back(kinds_table(run));
    // These three need a period and a span, which a timeline without frames doesn't have.
    if (tl.frames > 0) {
        out.push_back(no_position_table(tl));
        out.push_back(gaps_table(tl));
        out.push_back(anomalies_table(tl));
    }
    out.push_back(settings_table(run));
    out.push_back(errors_table(run));
    out.push_back(reader_table(run));
    // A capture has no lines, so only a log gets this table.
    if (run.kind == InputKind::log) {
        out.push_back(broken_table(run));
    }
    return out;
}

std::string summary_value(const std::vector<SummaryTable>& tables, const std::string& title,
                          const std::string& name, std::size_t column) {
    for (const SummaryTable& t : tables) {
        if (t.title != title) {
            continue;
        }
        for (const auto& row : t.rows) {
            // The first match wins where names repeat: "gap" in "Gaps" with column 3 gives the
            // length of the longest gap, as gaps are listed longest first. A matching row that is
            // too short for the column is passed over and the search goes on.
            if (!row.empty() && row[0] == name && column < row.size()) {
                return row[column];
            }
        }
    }
    return {};
}

}  // namespace kestrin::report
