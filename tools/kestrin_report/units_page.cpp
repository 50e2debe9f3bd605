/*
 * Builds one HTML page that sets several units side by side, from the styles in the head to the
 * scripts at the end. render_units_page appends to page.html in reading order: record, verdicts,
 * units table, thermal section, time plots. Plot data gather in a separate string while the
 * figures are written, and go in after them. Plot times are offsets from one base, the whole
 * second at or below the earliest frame. The list of units must not be empty, since the first is
 * read without a test.
 */
#include "tools/kestrin_report/units_page.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "decoder/number_text.h"
#include "kestrin_version.h"
#include "tools/kestrin_report/judgement_summary.h"
#include "tools/kestrin_report/page_parts.h"
#include "tools/kestrin_report/page_script.h"
#include "tools/kestrin_report/report_assets.h"

namespace kestrin::report {

namespace {

// A unit without a verdict counts as passed, so it does not land in the list of failed units.
bool unit_passed(const UnitView& u) {
    return u.verdict == nullptr || u.verdict->passed();
}

// The first unit's results set the rows, and the other units are read at the same index, so every
// unit needs a verdict whose results list the same limits in the same order.
void write_verdicts(std::string& h, const std::vector<UnitView>& units) {
    const auto& results = units.front().verdict->results;
    std::vector<std::string> failed;
    for (const UnitView& u : units) {
        if (!unit_passed(u)) {
            failed.push_back(u.name);
        }
    }
    const bool passed = failed.empty();
    // Built as plain text and passed through html_text as a whole further down. With units A, B
    // and C where B missed a limit it reads: FAILED: 1 of 3 units missed a limit (B).
    std::string line =
        passed
            ? "PASSED: every unit met every limit (" + whole(static_cast<long long>(units.size())) +
                  " units, " + whole(static_cast<long long>(results.size())) + " limits)."
            : "FAILED: " + whole(static_cast<long long>(failed.size())) + " of " +
                  whole(static_cast<long long>(units.size())) + " units missed a limit (";
    for (std::size_t i = 0; !passed && i < failed.size(); ++i) {
        line += (i ? ", " : "") + failed[i];
    }
    if (!passed) {
        line += ").";
    }
    h += "<h2>Verdict</h2>\n<div class=\"verdict-line " + std::string(passed ? "pass" : "fail") +
         "\" id=\"verdict\">" + (passed ? "&#10004; " : "&#10008; ") + html_text(line) + "</div>\n";
    h += "<table class=\"verdict\"><tr><th>Limit</th><th>Allowed</th>";
    for (const UnitView& u : units) {
        h += "<th>" + html_text(u.name) + "</th>";
    }
    h += "</tr>\n<tr><th>Unit's verdict</th><td></td>";
    for (const UnitView& u : units) {
        h += std::string("<td class=\"") +
             (unit_passed(u) ? "pass\">&#10004; PASS" : "fail\">&#10008; FAIL") + "</td>";
    }
    h += "</tr>\n";
    for (std::size_t k = 0; k < results.size(); ++k) {
        const LimitName& n = limit_names[results[k].limit.name];
        h += "<tr><th title=\"" + html_text(n.what) + "\">" + html_text(n.name) + "</th><td>" +
             (n.at_least ? "at least " : "at most ") +
             html_text(figure_text(results[k].limit.value, n.unit)) + "</td>";
        for (const UnitView& u : units) {
            const LimitResult& r = u.verdict->results[k];
            const std::string measured = r.measured.value ? figure_text(*r.measured.value, n.unit)
                                                          : "not measured: " + r.measured.why_not;
            h += std::string("<td class=\"") +
                 (r.passed ? "pass\">&#10004; " : "fail\">&#10008; ") + html_text(measured) +
                 "</td>";
        }
        h += "</tr>\n";
    }
    h += "</table>\n";
}

// Filled column by column: a unit adds one heading and one cell to each row, so a row added here
// needs its own push_back in the loop. run and ttff are read without a test and must be set.
SummaryTable units_table(const std::vector<UnitView>& units) {
    SummaryTable t{"Units", {""}, {}, {}};
    std::vector<std::vector<std::string>> rows = {
        {"Input"},     {"Receiver"}, {"Position frames"}, {"Start (UTC)"},
        {"End (UTC)"}, {"Duration"}, {"Temperature"},     {"Resets seen (fixed)"}};
    for (const UnitView& u : units) {
        t.head.push_back(u.name);
        const Timeline& tl = u.run->tl;
        std::string receivers;
        for (const auto& [serial, model] : u.receivers) {
            receivers += (receivers.empty() ? "" : "; ") + serial + " " + model;
        }
        rows[0].push_back(u.input);
        rows[1].push_back(receivers.empty() ? "no settings report" : receivers);
        rows[2].push_back(whole(static_cast<long long>(u.run->positions)));
        rows[3].push_back(tl.frames ? utc_text(tl.earliest) : "-");
        rows[4].push_back(tl.frames ? utc_text(tl.latest) : "-");
        rows[5].push_back(tl.frames ? duration_text(tl.latest - tl.earliest) : "-");
        rows[6].push_back(u.temperature ? fixed(u.temperature->first, 0, 1) + " to " +
                                              fixed(u.temperature->second, 0, 1) + " °C"
                                        : "not carried");
        rows[7].push_back(whole(static_cast<long long>(u.ttff->resets)) + " (" +
                          whole(static_cast<long long>(u.ttff->fixed)) + ")");
    }
    t.rows = rows;
    return t;
}

// One series of every unit on one time axis. A unit's own gaps are NaN
// (the line breaks); where another unit has the point, null (skipped).
void write_overlay(std::string& js, const std::string& id, const std::vector<UnitView>& units,
                   PlotSeries series, const std::string& ylabel, double base,
                   const PageLayout& layout) {
    // Keyed by time, so the map merges the units' points in ascending order. Points share a row
    // just when their times are exactly equal as doubles.
    std::map<double, std::vector<double>> rows;
    const double none = std::numeric_limits<double>::infinity();  // not this unit's point
    for (std::size_t u = 0; u < units.size(); ++u) {
        const RunData& run = *units[u].run;
        const Timeline& tl = run.tl;
        // A skipped unit still gets its label, colour and column below, filled with null, so
        // columns keep matching units.
        if (!run.plots || tl.frames == 0 || !run.plots->has_values(series)) {
            continue;
        }
        const double gap = tl.period > 0 ? gap_factor * tl.period : 0;
        const PlotRows r =
            run.plots->rows({series}, tl.earliest, tl.latest, gap, layout.series_columns);
        for (std::size_t i = 0; i < r.x.size(); ++i) {
            auto& row = rows[r.x[i]];
            // resize fills a new row with the marker; on a row another unit made it changes
            // nothing, as the size is already right. With three units, a time seen just by the
            // second ends up as null, value, null.
            row.resize(units.size(), none);
            row[u] = r.y[0][i];
        }
    }
    js += "{\"id\":\"" + id + "\",\"ylabel\":";
    js_string(js, ylabel);
    js += ",\"y2label\":\"\",\"yrange\":null,\"y2range\":null,\"connect\":true,\"colors\":[";
    std::string y2 = "[", step = "[";
    for (std::size_t u = 0; u < units.size(); ++u) {
        js += std::string(u ? "," : "") + "\"" + unit_colour(u) + "\"";
        y2 += u ? ",0" : "0";
        step += u ? ",0" : "0";
    }
    js += "],\"labels\":[\"GPS time\"";
    for (const UnitView& u : units) {
        js += ',';
        js_string(js, u.name);
    }
    js += "],\"y2\":" + y2 + "],\"step\":" + step + "],\"data\":[";
    bool first = true;
    for (const auto& [x, values] : rows) {
        js += first ? "[" : ",\n[";
        first = false;
        js_offset(js, x - base);
        for (const double v : values) {
            js += ',';
            if (v == none) {
                js += "null";
            } else if (std::isnan(v)) {
                js += "NaN";
            } else {
                js_number(js, v);
            }
        }
        js += ']';
    }
    js += "]}";
}

}  // namespace

// A null record leaves its section out. The first unit alone decides whether the verdict section
// appears, so verdicts must be given to all units or to none.
Page render_units_page(const std::vector<UnitView>& units, const ReportRecord* record,
                       const PageLayout& layout) {
    Page page;
    std::string names;
    for (const UnitView& u : units) {
        names += (names.empty() ? "" : ", ") + u.name;
    }
    std::string& h = page.html;
    h.reserve(1 << 20);
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Kestrin "
         "campaign report: " +
         html_text(names) + "</title>\n<script>";
    h += page_error_hook;
    h += "</script>\n<style>\n";
    h += dygraph_style();
    h += page_style;
    h += "</style>\n</head>\n<body>\n<h1>Kestrin campaign report</h1>\n<p class=\"sub\">" +
         whole(static_cast<long long>(units.size())) + " units: " + html_text(names) +
         " &middot; kestrin_report " + kestrin_version + "</p>\n";
    if (record != nullptr) {
        write_record(h, *record);
    }
    if (units.front().verdict != nullptr) {
        write_verdicts(h, units);
    }
    h += "<h2>Units</h2>\n<div class=\"tables\">\n";
    write_table(h, units_table(units));
    h += "</div>\n";

    // Starting from plus and minus infinity lets the first unit with frames set both ends. If no
    // unit has frames, earliest stays infinite, which the code below takes as the sign that there
    // is nothing to plot.
    double earliest = std::numeric_limits<double>::infinity(), latest = -earliest;
    for (const UnitView& u : units) {
        if (u.run->tl.frames > 0) {
            earliest = std::min(earliest, u.run->tl.earliest);
            latest = std::max(latest, u.run->tl.latest);
        }
    }
    // Offsets from a nearby whole second keep the numbers in the data small: an earliest time of
    // 1000.7 gives base 1000 and becomes offset 0.7. The thermal section gets the same base.
    const double base = std::isfinite(earliest) ? std::floor(earliest) : 0;
    std::vector<ThermalUnit> thermal_units;
    for (const UnitView& u : units) {
        thermal_units.push_back({u.name, u.thermal});
    }
    const ThermalSection thermal = thermal_section(thermal_units, base);
    h += thermal.html;
    // Assigned, not appended, so it has to come before the time plots add their titles.
    page.titles = thermal.titles;

    std::string js = "var K = {\"base\":";
    js_offset(js, base);
    // 86400 s is one day, and a span of exactly that length sets the flag. Without frames the
    // difference is minus infinity, so the flag is false.
    js += latest - earliest >= 86400 ? ",\"days\":true" : ",\"days\":false";
    js += ",\"bands\":" + thermal.bands + ",\"plots\":[";
    if (std::isfinite(earliest)) {
        h += "<h2>Plots against time</h2>\n<p class=\"hint\">Drag across a plot to zoom into a "
             "time span, shift-drag to pan, double-click to zoom out; every time axis follows. "
             "Times are GPS time; shaded: the temperature plateaus.</p>\n";
        const struct {
            const char* title;
            PlotSeries series;
            const char* ylabel;
        } plots[] = {{"Temperature", s_rx_temp, "°C"},
                     {"Supply current", s_rx_i, "mA"},
                     {"Mean C/N0 of the tracked channels", s_mean_cn0, "dB-Hz"},
                     {"Satellites used", s_sats, "satellites"}};
        for (const auto& p : plots) {
            // With page.plots at 0 the id is plot1 and no comma goes before the data. The same id
            // goes into the markup and the data, and the increment comes last to keep both in
            // step.
            const std::string id = "plot" + whole(page.plots + 1);
            h += "<div class=\"figure\"><h3>" + html_text(p.title) +
                 "</h3><div class=\"plot\" id=\"" + id + "\"></div><div class=\"legend\" id=\"" +
                 id + "-legend\"></div><p class=\"note\">One colour per unit.</p></div>\n";
            js += page.plots == 0 ? "\n" : ",\n";
            write_overlay(js, id, units, p.series, p.ylabel, base, layout);
            page.titles.push_back(p.title);
            ++page.plots;
        }
    } else {
        h += "<p class=\"left-out\">All plots: left out, no unit's input holds a position "
             "frame.</p>\n";
    }
    js += "],\"heat\":null};\n";
    // The order matters: scripts run as the browser reads them, so the library, the data and the
    // plot divs are in place before page_script and the thermal scripts run.
    h += "<script>\n";
    h += dygraph_script();
    h += "\n</script>\n<script>\n" + js;
    h += page_script;
    h += thermal.js;
    h += thermal_script;
    h += "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace kestrin::report
