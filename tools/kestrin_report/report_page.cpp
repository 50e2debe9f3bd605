/*
 * Builds the whole HTML report of one run as a string: tables, plot data for the page's script,
 * and static SVG drawings for the ground track and the cumulative distributions. render_page fills
 * two strings side by side, the markup and a JavaScript object K, and joins them at the end, so
 * that the containers and K stand before the script that draws them. A plot goes through
 * time_plots (what it shows), a check for which of its series hold values, TimeBuckets::rows (its
 * samples) and write_plot_data (its entry in K). What cannot be drawn is named with a reason in
 * both the page and Page::left_out. Times in K are offsets from one common base, which the plots
 * and the heat map must share to line up.
 */
#include "tools/kestrin_report/report_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "common/console.h"
#include "decoder/number_text.h"
#include "kestrin_version.h"
#include "tools/kestrin_report/page_parts.h"
#include "tools/kestrin_report/page_script.h"
#include "tools/kestrin_report/plot_data.h"
#include "tools/kestrin_report/report_assets.h"
#include "tools/kestrin_report/run_judge.h"

namespace kestrin::report {

namespace {

// A C/N0 value is its own index here, one character per heat map cell: 0 is "A", 26 is "a", 52 is
// "0" and 63 is "/". The dot is not among them, so it can mark a cell without a value.
constexpr char heat_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One curve of a time plot. time_plots fills it by position, so a new field belongs at the end or
// the values there shift into the wrong fields.
struct Series {
    std::string label;
    std::size_t values;  // a PlotSeries, or an ErrorSeries for the error plots
    // Counts against the second value axis, the one that y2label and y2range of the plot describe.
    bool y2 = false;
    // Handed to the script as 1 or 0; set for values that hold until the next one, such as a state
    // or a count, and not for DOP, height or errors.
    bool step = false;
    std::string missing;  // why an input may lack it
};

// A time plot as planned, before it is known which of its series have values. Like Series it is
// filled by position, and render_page works on a copy that it may thin out.
struct TimePlot {
    std::string title, ylabel, y2label;
    std::vector<Series> series;
    std::string note;                               // under the plot
    std::string yrange = "null", y2range = "null";  // fixed value ranges, JavaScript arrays
    const TimeBuckets* source = nullptr;            // null: the run's own plot data
};

const char* const no_status = "the input has no ECEF_POS_VELOCITY_STATUS frames";
const char* const no_velocity =
    "the input has no ECEF_POS_VELOCITY or ECEF_POS_VELOCITY_STATUS frames";

// The plots in page order: seven from the run itself, then two error plots when errors is given.
// The titles end up as headings and in Page::titles, and render_page finds the place of the heat
// map by one of them.
std::vector<TimePlot> time_plots(const TimeBuckets* errors) {
    // The size must match the assignments by index below; the error plots are appended after
    // these.
    std::vector<TimePlot> plots(7);
    // The fixed range leaves a margin around the states 0 to 3, so that a curve resting on 0 or 3
    // does not lie on the plot's edge.
    plots[0] = {"Position state and satellites used",
                "state",
                "satellites",
                {{"Position state", s_pos_stat, false, true, ""},
                 {"Satellites used", s_sats, true, true, ""}},
                "State: 0 No pos, 1 Propag pos, 2 GPS pos, 3 Verif GPS pos.",
                "[-0.2,3.4]",
                "[0,16]"};
    plots[1] = {"PDOP and GDOP",
                "DOP",
                "",
                {{"PDOP", s_pdop, false, false, ""}, {"GDOP", s_gdop, false, false, no_velocity}},
                "",
                "null",
                "null"};
    plots[2] = {"Tracked channels and mean C/N0",
                "channels",
                "dB-Hz",
                {{"Tracked channels", s_tracked, false, true, no_status},
                 {"Mean C/N0", s_mean_cn0, true, false, no_status}},
                "",
                "[0,16]",
                "null"};
    plots[3] = {
        "Supply current", "mA",  "", {{"Supply current", s_rx_i, false, true, no_velocity}}, "",
        "null",           "null"};
    plots[4] = {
        "Supply voltage", "V",   "", {{"Supply voltage", s_rx_u, false, true, no_status}}, "",
        "null",           "null"};
    plots[5] = {
        "Temperature", "deg C", "", {{"Temperature", s_rx_temp, false, true, no_status}}, "",
        "null",        "null"};
    plots[6] = {"Height above the WGS-84 ellipsoid and speed",
                "height, m",
                "speed, m/s",
                {{"Height", s_height, false, false, "no frame holds a position"},
                 {"Speed", s_speed, true, false, no_velocity}},
                "",
                "null",
                "null"};
    // Without a truth there are no error buckets, and the error plots are not planned at all, so
    // the page does not list them as left out either.
    if (errors == nullptr) {
        return plots;
    }
    const char* const none_judged = "no fix could be judged against the truth";
    // The e_ indices count the series of the error buckets, not those of the run. The source given
    // as the last field is what makes render_page look them up in the right place.
    plots.push_back({"Position error against the truth",
                     "m",
                     "",
                     {{"3D", e_pos3d, false, false, none_judged},
                      {"Radial", e_radial, false, false, none_judged},
                      {"Along-track", e_along, false, false, none_judged},
                      {"Cross-track", e_cross, false, false, none_judged}},
                     "Fix minus truth; radial, along-track and cross-track in the orbit's frame.",
                     "null",
                     "null",
                     errors});
    plots.push_back({"Velocity error against the truth",
                     "m/s",
                     "",
                     {{"3D velocity", e_vel3d, false, false,
                       "no judged fix has a velocity on both sides (the truth's and the fix's)"}},
                     "",
                     "null",
                     "null",
                     errors});
    return plots;
}

// Appends one plot's object to K. The series of p and the columns of rows.y must be the same in
// number and order, as labels, axis flags and data are matched by position alone. yrange and
// y2range go in unquoted and must be valid JavaScript.
void write_plot_data(std::string& js, const std::string& id, const TimePlot& p,
                     const PlotRows& rows, double base) {
    js += "{\"id\":\"" + id + "\",\"ylabel\":";
    js_string(js, p.ylabel);
    js += ",\"y2label\":";
    js_string(js, p.y2label);
    js += ",\"yrange\":" + p.yrange + ",\"y2range\":" + p.y2range;
    js += ",\"labels\":[\"GPS time\"";
    // Both lists get a comma after each entry, and the last comma is then overwritten by the
    // closing bracket: "[0,1," becomes "[0,1]". This needs at least one series; with none the
    // opening bracket would be overwritten. render_page calls only with a series kept.
    std::string y2 = "[", step = "[";
    for (const Series& s : p.series) {
        js += ',';
        js_string(js, s.label);
        y2 += s.y2 ? "1," : "0,";
        step += s.step ? "1," : "0,";
    }
    y2.back() = ']';
    step.back() = ']';
    js += "],\"y2\":" + y2 + ",\"step\":" + step + ",\"data\":[";
    // One line of data per time: the offset from base, then one value per series, e.g. a row of
    // three numbers for a plot with two curves.
    for (std::size_t r = 0; r < rows.x.size(); ++r) {
        js += r == 0 ? "[" : ",\n[";
        js_offset(js, rows.x[r] - base);
        for (const auto& series : rows.y) {
            js += ',';
            js_number(js, series[r]);
        }
        js += ']';
    }
    js += "]}";
}

// Appends the heat map's object: its time span, its size, the colour scale's ends and one string
// per PRN with a character per column. PRNs count from 1, columns from 0.
void write_heat_data(std::string& js, const HeatMap& map, double base) {
    // Started at the wrong ends, so the first tracked cell sets both. Negative cells mean no value
    // and must not pull the scale down.
    int lo = 63, hi = 0;
    for (const std::int8_t v : map.cn0) {
        if (v >= 0) {
            lo = std::min<int>(lo, v);
            hi = std::max<int>(hi, v);
        }
    }
    // The scale needs two different ends within 0 to 63. If all tracked cells hold 40 it becomes
    // 40 to 41; if all hold 63 it becomes 62 to 63, as it does when no cell is tracked and lo and
    // hi are still 63 and 0.
    if (hi <= lo) {
        lo = std::min(lo, 62);
        hi = lo + 1;
    }
    js += "{\"t0\":";
    js_offset(js, map.t0 - base);
    js += ",\"t1\":";
    js_offset(js, map.t1 - base);
    js += ",\"columns\":" + whole(map.columns) + ",\"prns\":" + whole(map.prns) +
          ",\"lo\":" + whole(lo) + ",\"hi\":" + whole(hi) + ",\"rows\":[";
    for (int prn = 1; prn <= map.prns; ++prn) {
        js += prn == 1 ? "\"" : ",\n\"";
        for (int col = 0; col < map.columns; ++col) {
            const int v = map.at(prn, col);
            // The value is used as an index without a check, so a cell must not exceed 63.
            js += v < 0 ? '.' : heat_alphabet[v];
        }
        js += '"';
    }
    js += "]}";
}

// SVG's y axis points down, so the latitude changes sign: 30 degrees north is drawn at y = -30.
// The markers and the latitude labels in track_svg do the same.
void svg_point(std::string& s, const TrackPoint& p) {
    s += fixed(p.lon, 0, 2);
    s += ',';
    s += fixed(-p.lat, 0, 2);
}

// Draws the track on a plain longitude and latitude grid where one SVG unit is one degree, so
// positions need no scaling. The view box reaches 10 units beyond the map at the sides and 5 above
// and below, which is where the labels stand.
std::string track_svg(const std::vector<TrackSegment>& track) {
    std::string s =
        "<svg class=\"track\" viewBox=\"-190 -95 380 190\" xmlns=\"http://www.w3.org/2000/svg\" "
        "role=\"img\" aria-label=\"ground track\">\n"
        "<rect x=\"-180\" y=\"-90\" width=\"360\" height=\"180\" fill=\"#f3f7fa\" stroke=\"#888\" "
        "stroke-width=\"0.4\"/>\n<path fill=\"none\" stroke=\"#ccc\" stroke-width=\"0.25\" d=\"";
    for (int lon = -150; lon <= 150; lon += 30) {
        s += "M" + whole(lon) + " -90V90";
    }
    for (int lat = -60; lat <= 60; lat += 30) {
        s += "M-180 " + whole(lat) + "H180";
    }
    s += "\"/>\n<path fill=\"none\" stroke=\"#999\" stroke-width=\"0.4\" d=\"M0 -90V90M-180 "
         "0H180\"/>\n"
         "<g font-size=\"5\" fill=\"#555\" font-family=\"sans-serif\">";
    for (int lon = -180; lon <= 180; lon += 60) {
        s += "<text x=\"" + whole(lon) + "\" y=\"95\" text-anchor=\"middle\">" + whole(lon) +
             "</text>";
    }
    for (int lat = -90; lat <= 90; lat += 30) {
        // The 2 units push the baseline down so that the 5-unit-high text sits about level with
        // its grid line; the label of 90 lands at y = -88.
        s += "<text x=\"-182\" y=\"" + whole(-lat + 2) + "\" text-anchor=\"end\">" + whole(lat) +
             "</text>";
    }
    s += "</g>\n";
    // A polyline of its own for each segment, so that no line is drawn from the end of one to the
    // start of the next.
    for (const TrackSegment& seg : track) {
        s += "<polyline fill=\"none\" stroke=\"#c0392b\" stroke-width=\"0.6\" "
             "stroke-linejoin=\"round\" points=\"";
        for (std::size_t i = 0; i < seg.size(); ++i) {
            if (i > 0) {
                s += ' ';
            }
            svg_point(s, seg[i]);
        }
        s += "\"/>\n";
    }
    // The first point of the first segment and the last of the last one, so the segments must be
    // in time order and those two must not be empty.
    if (!track.empty()) {
        const TrackPoint a = track.front().front();
        const TrackPoint b = track.back().back();
        s += "<circle r=\"2\" fill=\"#2ca02c\" cx=\"" + fixed(a.lon, 0, 2) + "\" cy=\"" +
             fixed(-a.lat, 0, 2) + "\"><title>start</title></circle>\n";
        // A rectangle is placed by its corner, so half of its 3.4 units is taken off both ways to
        // centre it on the position.
        s += "<rect width=\"3.4\" height=\"3.4\" fill=\"#1f3fb4\" x=\"" + fixed(b.lon - 1.7, 0, 2) +
             "\" y=\"" + fixed(-b.lat - 1.7, 0, 2) + "\"><title>end</title></rect>\n";
    }
    s += "</svg>\n";
    return s;
}

// The last cell of each row is the verdict and must read exactly "PASS"; anything else counts and
// shows as a failure. No row may therefore be empty. The headline is the table's first note, and
// its colour follows from the rows, where one failed row is enough; a table without rows shows as
// passed.
void write_verdict(std::string& h, const SummaryTable& t) {
    const bool passed =
        std::all_of(t.rows.begin(), t.rows.end(),
                    [](const std::vector<std::string>& r) { return r.back() == "PASS"; });
    h += "<h2>Verdict</h2>\n<div class=\"verdict-line " + std::string(passed ? "pass" : "fail") +
         "\" id=\"verdict\">" + (passed ? "&#10004; " : "&#10008; ");
    h += html_text(t.notes.empty() ? std::string() : t.notes.front()) +
         "</div>\n<table class=\"verdict\"><tr>";
    for (const std::string& c : t.head) {
        h += "<th>" + html_text(c) + "</th>";
    }
    h += "</tr>\n";
    for (const auto& row : t.rows) {
        h += "<tr>";
        // Stops before the last cell, which gets its own colour and mark below.
        for (std::size_t i = 0; i + 1 < row.size(); ++i) {
            h += (i == 0 ? "<th>" : "<td>") + html_text(row[i]) + (i == 0 ? "</th>" : "</td>");
        }
        const bool pass = row.back() == "PASS";
        h += std::string("<td class=\"") +
             (pass ? "pass\">&#10004; PASS" : "fail\">&#10008; FAIL") + "</td></tr>\n";
    }
    h += "</table>\n";
}

// The share of the counted resets of each start kind fixed within each
// time: one step curve per kind, dashed apart for a black-and-white print.
// An axis from 0 that ends on a round number at or above top_value, in
// at most five steps of 1, 2 or 5 times a power of ten: the step and their
// number; top_value becomes the axis's end.
std::pair<double, int> round_axis(double& top_value) {
    // Written as a negation so that NaN is caught along with zero and negative values. The
    // logarithm below needs a positive number, and the callers divide by the axis's end. The axis
    // then runs from 0 to 1 in five steps of 0.2.
    if (!(top_value > 0)) {
        top_value = 1;
    }
    // Picks a power of ten that fits 4 to just under 40 times into the range, so one of the four
    // factors always brings it to five steps or fewer. For 7.3 the power is 1: factor 1 gives 7.3
    // steps, factor 2 gives 3.65, so the step is 2, rounded up to 4 steps, and the axis ends at 8.
    double tick = std::pow(10.0, std::floor(std::log10(top_value / 4)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (top_value / (tick * m) <= 5) {
            tick *= m;
            break;
        }
    }
    // The small amount taken off keeps a quotient that rounding left just above a whole number
    // from adding an empty step.
    const int ticks = static_cast<int>(std::ceil(top_value / tick - 1e-9));
    top_value = tick * ticks;
    return {tick, ticks};
}

// Draws one step curve per start kind from the judged times of its counted events. The share is
// taken of all the kind's resets, not only of those that reached a fix, so with 8 times from 10
// resets the curve ends at 80 %.
std::string ttff_cdf_svg(const TtffSummary& ttff) {
    struct Curve {
        std::string label;
        std::vector<double> values;
        std::size_t resets = 0;
    };
    std::vector<Curve> curves;
    double top_value = 0;
    for (const auto& [kind, f] : ttff.by_kind) {
        Curve c{start_kind_text(kind), {}, f.resets};
        for (const TtffEvent& e : ttff.events) {
            if (e.counted() && e.kind == kind && e.judged_ttff()) {
                c.values.push_back(*e.judged_ttff());
                top_value = std::max(top_value, *e.judged_ttff());
            }
        }
        // The step curve gives the k-th value the share k of all resets, which holds only in
        // ascending order.
        std::sort(c.values.begin(), c.values.end());
        c.label += " (" + whole(static_cast<long long>(c.values.size())) + " of " +
                   whole(static_cast<long long>(c.resets)) + " fixed)";
        curves.push_back(std::move(c));
    }
    std::size_t longest = 0;
    for (const Curve& c : curves) {
        longest = std::max(longest, c.label.size());
    }
    // Room for the legend: 46 units up to the text, 14 to spare, and an estimated 6.5 per
    // character at font size 10. The total width grows by the same amount, so the plot itself
    // stays 434 units wide whatever the labels.
    const double right = 60 + 6.5 * static_cast<double>(longest);
    const double w = 490 + right, hgt = 220, left = 56, top = 12, bottom = 36;
    // Must come before px is used: it raises top_value to the axis's end, which px reads by
    // reference and divides by.
    const auto [tick, ticks] = round_axis(top_value);
    const double pw = w - left - right, ph = hgt - top - bottom;
    const auto px = [&](double v) { return fixed(left + pw * v / top_value, 0, 1); };
    const auto py = [&](double f) { return fixed(top + ph * (1 - f), 0, 1); };
    std::string s = "<svg class=\"cdf\" viewBox=\"0 0 " + whole(std::lround(w)) + " " +
                    whole(std::lround(hgt)) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"TTFF "
                    "cumulative distribution\" font-family=\"sans-serif\" font-size=\"10\">\n";
    s += "<rect x=\"" + px(0) + "\" y=\"" + py(1) + "\" width=\"" + fixed(pw, 0, 1) +
         "\" height=\"" + fixed(ph, 0, 1) + "\" fill=\"none\" stroke=\"#888\"/>\n";
    for (const double f : {0.0, 0.5, 0.95}) {
        s += "<line x1=\"" + px(0) + "\" x2=\"" + px(top_value) + "\" y1=\"" + py(f) + "\" y2=\"" +
             py(f) + "\" stroke=\"#bbb\" stroke-dasharray=\"2 2\"/>";
        s += "<text x=\"" + fixed(left - 4, 0, 1) + "\" y=\"" + py(f) +
             "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + whole(std::lround(f * 100)) +
             " %</text>\n";
    }
    for (int i = 0; i <= ticks; ++i) {
        // Rounded to thousandths before printing, since a product such as 0.2 * 3 is not exactly
        // 0.6 in binary and would show its stray digits.
        s += "<text x=\"" + px(tick * i) + "\" y=\"" + fixed(hgt - bottom + 14, 0, 1) +
             "\" text-anchor=\"middle\">" + shortest(std::round(tick * i * 1000) / 1000) +
             "</text>";
    }
    s += "<text x=\"" + fixed(left + pw / 2, 0, 1) + "\" y=\"" + fixed(hgt - 4, 0, 1) +
         "\" text-anchor=\"middle\">TTFF, s</text>\n";
    const struct {
        const char* colour;
        const char* dash;
    } looks[] = {{"#1f77b4", ""}, {"#d62728", "6 3"}, {"#555", "2 2"}};
    for (std::size_t ci = 0; ci < curves.size(); ++ci) {
        const Curve& c = curves[ci];
        // The first three curves have looks of their own; any further ones repeat the third.
        const auto& look = looks[std::min<std::size_t>(ci, 2)];
        const double ly = top + 14 + 16.0 * static_cast<double>(ci);
        s += "<line x1=\"" + fixed(w - right + 10, 0, 1) + "\" x2=\"" +
             fixed(w - right + 40, 0, 1) + "\" y1=\"" + fixed(ly, 0, 1) + "\" y2=\"" +
             fixed(ly, 0, 1) + "\" stroke=\"" + look.colour +
             "\" stroke-width=\"1.6\" stroke-dasharray=\"" + look.dash + "\"/><text x=\"" +
             fixed(w - right + 46, 0, 1) + "\" y=\"" + fixed(ly, 0, 1) +
             "\" dominant-baseline=\"middle\">" + html_text(c.label) + "</text>\n";
        // The legend line above is already written, so a kind without a fix still shows, as "0 of
        // N fixed", but gets no curve.
        if (c.values.empty() || c.resets == 0) {
            continue;
        }
        s += "<polyline fill=\"none\" stroke=\"" + std::string(look.colour) +
             "\" stroke-width=\"1.6\" stroke-dasharray=\"" + look.dash + "\" points=\"" + px(0) +
             "," + py(0);
        double last = 0;
        for (std::size_t k = 0; k < c.values.size(); ++k) {
            const double f = static_cast<double>(k + 1) / static_cast<double>(c.resets);
            // Two points per value: across at the old share, then up to the new one. With times 10
            // and 20 from 4 resets the curve goes (0, 0), (10, 0), (10, 0.25), (20, 0.25), (20,
            // 0.5).
            s += " " + px(c.values[k]) + "," + py(last) + " " + px(c.values[k]) + "," + py(f);
            last = f;
        }
        s += "\"/>\n";
    }
    s += "</svg>\n";
    return s;
}

// The cumulative distribution of one error's magnitude, one curve per fix
// state, each with its own dash so that a black-and-white print tells them
// apart; lines at 50 % and 95 %.
std::string cdf_svg(const Accuracy& a, ErrorKind kind, const char* what, const char* unit) {
    // The legend's column as wide as its longest line ("Verif GPS pos (2587796)").
    std::size_t longest = 0;
    for (const ErrorGroup& g : a.groups) {
        // The 3 is for the blank and the two brackets around the count. The example above has 13 +
        // 3 + 7 = 23 characters, which makes the column 209.5 units wide.
        longest = std::max(longest, std::string(g.name).size() + 3 +
                                        whole(static_cast<long long>(g.of(kind).count())).size());
    }
    const double right = 60 + 6.5 * static_cast<double>(longest);
    const double w = 490 + right, hgt = 240, left = 56, top = 12, bottom = 36;
    double top_value = 0;
    // Empty groups are passed over, so the axis depends only on real errors; if there are none,
    // round_axis falls back to 1.
    for (const ErrorGroup& g : a.groups) {
        if (g.of(kind).count() > 0) {
            top_value = std::max(top_value, g.of(kind).max());
        }
    }
    const auto [tick, ticks] = round_axis(top_value);
    const double pw = w - left - right, ph = hgt - top - bottom;
    const auto px = [&](double v) { return fixed(left + pw * v / top_value, 0, 1); };
    const auto py = [&](double f) { return fixed(top + ph * (1 - f), 0, 1); };
    std::string s = "<svg class=\"cdf\" viewBox=\"0 0 " + whole(static_cast<long long>(w)) + " " +
                    whole(static_cast<long long>(hgt)) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"" + what +
                    " cumulative distribution\" font-family=\"sans-serif\" font-size=\"10\">\n";
    s += "<rect x=\"" + px(0) + "\" y=\"" + py(1) + "\" width=\"" + fixed(pw, 0, 1) +
         "\" height=\"" + fixed(ph, 0, 1) + "\" fill=\"none\" stroke=\"#888\"/>\n";
    for (const double f : {0.0, 0.5, 0.95}) {
        s += "<line x1=\"" + px(0) + "\" x2=\"" + px(top_value) + "\" y1=\"" + py(f) + "\" y2=\"" +
             py(f) + "\" stroke=\"#bbb\" stroke-dasharray=\"2 2\"/>";
        s += "<text x=\"" + fixed(left - 4, 0, 1) + "\" y=\"" + py(f) +
             "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + whole(std::lround(f * 100)) +
             " %" + "</text>\n";
    }
    for (int i = 0; i <= ticks; ++i) {
        const double v = tick * i;
        s += "<text x=\"" + px(v) + "\" y=\"" + fixed(hgt - bottom + 14, 0, 1) +
             "\" text-anchor=\"middle\">" + shortest(std::round(v * 1000) / 1000) + "</text>";
    }
    s += "<text x=\"" + fixed(left + pw / 2, 0, 1) + "\" y=\"" + fixed(hgt - 4, 0, 1) +
         "\" text-anchor=\"middle\">" + what + ", " + unit + "</text>\n";
    const struct {
        const char* colour;
        const char* dash;
        double width;
    } looks[] = {{"#1f77b4", "6 3", 1.6}, {"#2ca02c", "2 2", 2}, {"#999", "", 4}};
    // All fixes first and broad, so the states' curves show on top of it.
    for (const std::size_t gi : {std::size_t{2}, std::size_t{0}, std::size_t{1}}) {
        // The groups are taken by fixed index, so there must be at least three, with all fixes at
        // index 2; looks follows the same order. The legend's height also comes from the index, so
        // drawing that group first does not move its line to the top.
        const ErrorGroup& g = a.groups[gi];
        const ErrorStatistics& st = g.of(kind);
        const double ly = top + 14 + 16.0 * static_cast<double>(gi);
        s += "<line x1=\"" + fixed(w - right + 10, 0, 1) + "\" x2=\"" +
             fixed(w - right + 40, 0, 1) + "\" y1=\"" + fixed(ly, 0, 1) + "\" y2=\"" +
             fixed(ly, 0, 1) + "\" stroke=\"" + looks[gi].colour +
             "\" stroke-width=\"1.6\" stroke-dasharray=\"" + looks[gi].dash + "\"/><text x=\"" +
             fixed(w - right + 46, 0, 1) + "\" y=\"" + fixed(ly, 0, 1) +
             "\" dominant-baseline=\"middle\">" + g.name + " (" +
             whole(static_cast<long long>(st.count())) + ")</text>\n";
        if (st.count() == 0) {
            continue;
        }
        // A step curve: at each bin's largest value the share rises.
        s += "<polyline fill=\"none\" stroke=\"" + std::string(looks[gi].colour) +
             "\" stroke-width=\"" + shortest(looks[gi].width) + "\" stroke-dasharray=\"" +
             looks[gi].dash + "\" points=\"" + px(0) + "," + py(0);
        double last = 0;
        for (const auto& [v, f] : st.cdf()) {
            s += " " + px(v) + "," + py(last) + " " + px(v) + "," + py(f);
            last = f;
        }
        s += "\"/>\n";
    }
    s += "</svg>\n";
    return s;
}

}  // namespace

// Puts the page together from top to bottom. The pointers in judgement are each optional, and a
// null one omits its part. The caller's tables and thermal markup go in as they come; the input's
// name is escaped here, once, for both places that show it.
Page render_page(const std::string& input_name, const RunData& run, const Timeline& tl,
                 const std::vector<SummaryTable>& summary, const PageLayout& layout,
                 const PageJudgement& judgement) {
    Page page;
    const std::string name = html_text(input_name);
    std::string& h = page.html;
    h.reserve(1 << 20);
    h +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Kestrin run "
        "report: " +
        name + "</title>\n<script>";
    h += page_error_hook;
    h += "</script>\n<style>\n";
    h += dygraph_style();
    h += page_style;
    h += "</style>\n</head>\n<body>\n<h1>Kestrin run report</h1>\n<p class=\"sub\">" + name +
         " &middot; kestrin_report " + kestrin_version + "</p>\n";

    if (judgement.record != nullptr) {
        write_record(h, *judgement.record);
    }
    if (judgement.verdict != nullptr) {
        write_verdict(h, *judgement.verdict);
    }
    h += "<h2>Summary</h2>\n<div class=\"tables\">\n";
    for (const SummaryTable& t : summary) {
        write_table(h, t);
    }
    h += "</div>\n";
    if (judgement.thermal != nullptr && !judgement.thermal->html.empty()) {
        h += judgement.thermal->html;
        page.titles.insert(page.titles.end(), judgement.thermal->titles.begin(),
                           judgement.thermal->titles.end());
    }
    h += "<h2>Plots</h2>\n";

    std::string js = "var K = {\"base\":";
    // Whole seconds, so that times in K are short offsets: a run that starts at 1000000.25 has
    // base 1000000 and its first sample at 0.25. Without frames there is no start to use.
    const double base = tl.frames == 0 ? 0 : std::floor(tl.earliest);
    js_offset(js, base);
    // A run over days labels its time axes with dates.
    js += tl.latest - tl.earliest >= 86400 ? ",\"days\":true" : ",\"days\":false";
    if (judgement.thermal != nullptr) {
        // The temperature plateaus, shaded on every time plot.
        js += ",\"bands\":" + judgement.thermal->bands;
    }
    js += ",\"plots\":[";
    std::string left_html;
    // Reports a missing plot twice, in Page::left_out for the caller and as a line of the page.
    // The lines are collected and appended after all the figures.
    const auto leave_out = [&](const std::string& plot, const std::string& reason) {
        page.left_out.push_back({plot, reason});
        left_html += "<p class=\"left-out\">" + html_text(plot) + ": left out, " +
                     html_text(reason) + ".</p>\n";
    };

    // K is still closed properly here, with no plots and no heat map, because the page's script is
    // written in either case.
    if (tl.frames == 0 || !run.plots) {
        leave_out("All plots", run.outside_span > 0 ? "no position frame in the span asked for"
                                                    : "the input holds no position frame");
        js += "],\"heat\":null};\n";
    } else {
        h += "<p class=\"hint\">Drag across a plot to zoom into a time span, shift-drag to pan, "
             "double-click to zoom out; every time axis follows. Times are GPS time.</p>\n";
        if (tl.outlier_count > 0) {
            h += "<p class=\"note\">" + whole(static_cast<long long>(tl.outlier_count)) +
                 " position frame" + (tl.outlier_count == 1 ? "" : "s") +
                 " with a time that jumped away and straight back (listed under Time anomalies) "
                 "left out of the plots and of the run's span.</p>\n";
        }
        const TimeBuckets& c = *run.plots;
        // The longest step between samples that still counts as continuous, in seconds; zero when
        // the timeline has no period. Time plots and ground track get the same value and so break
        // at the same places.
        const double gap = tl.period > 0 ? gap_factor * tl.period : 0;
        bool first_plot = true;
        int n = 0;
        // A copy, since its series are moved out below.
        for (TimePlot p : time_plots(judgement.error_plots)) {
            const TimeBuckets& src = p.source != nullptr ? *p.source : c;
            std::vector<Series> kept;
            std::vector<std::string> missing;
            for (Series& s : p.series) {
                if (src.has_values(s.values)) {
                    kept.push_back(std::move(s));
                } else {
                    missing.push_back(s.label + ": " + s.missing);
                }
            }
            if (kept.empty()) {
                // Nothing was moved out of p.series if none was kept, so the first series still
                // has its reason, which stands for the whole plot.
                leave_out(p.title, p.series.front().missing);
            } else {
                for (const std::string& m : missing) {
                    // Takes the label and the reason apart again at the first ": ". A series label
                    // must not contain that pair of characters; a reason may.
                    leave_out(m.substr(0, m.find(": ")), m.substr(m.find(": ") + 2));
                }
                // With the last series of the second axis gone, its label and fixed range go too,
                // or the plot would keep an axis without a curve.
                if (std::none_of(kept.begin(), kept.end(), [](const Series& s) { return s.y2; })) {
                    p.y2label.clear();
                    p.y2range = "null";
                }
                p.series = std::move(kept);
                // Collected after the filtering, so that the columns of rows match the series that
                // write_plot_data names.
                std::vector<std::size_t> values;
                for (const Series& s : p.series) {
                    values.push_back(s.values);
                }
                const PlotRows rows =
                    src.rows(values, tl.earliest, tl.latest, gap, layout.series_columns);
                // Counts only the plots drawn, so the ids have no gaps. The same id goes into the
                // markup and into K, which ties the data to its container.
                const std::string id = "plot" + whole(++n);
                h += "<div class=\"figure\"><h3>" + html_text(p.title) +
                     "</h3><div class=\"plot\" id=\"" + id +
                     "\"></div><div class=\"legend\" id=\"" + id + "-legend\"></div>" +
                     (p.note.empty() ? "" : "<p class=\"note\">" + html_text(p.note) + "</p>") +
                     "</div>\n";
                js += first_plot ? "\n" : ",\n";
                first_plot = false;
                write_plot_data(js, id, p, rows, base);
                page.titles.push_back(p.title);
                ++page.plots;
            }
            // Compared with the title set in time_plots; changing it in one place only would lose
            // the heat map's canvas. The test stands outside the branch above, so the heat map
            // appears even if the DOP plot itself is left out.
            if (p.title == "PDOP and GDOP") {
                // The heat map goes next to the other tracking plots.
                if (c.has_values(s_tracked)) {
                    h += "<div class=\"figure\"><h3>C/N0 per satellite</h3><canvas class=\"heat\" "
                         "id=\"heat\"></canvas><p class=\"note\">PRN (rows) over GPS time; colour: "
                         "highest C/N0 in each pixel column, low <span class=\"scale\"></span> "
                         "high; "
                         "grey: not tracked.</p></div>\n";
                    page.titles.push_back("C/N0 per satellite");
                    ++page.plots;
                } else {
                    leave_out("C/N0 per satellite", no_status);
                }
            }
        }
        js += "],\"heat\":";
        // The same condition as for the canvas above, so that data and canvas are either both
        // there or both missing.
        if (c.has_values(s_tracked)) {
            write_heat_data(js, c.heat_map(tl.earliest, tl.latest, layout.heat_columns), base);
        } else {
            js += "null";
        }
        js += "};\n";
        const std::vector<TrackSegment> track =
            c.ground_track(tl.earliest, tl.latest, gap, layout.track_columns);
        if (track.empty()) {
            leave_out("Ground track", "no frame holds a position");
        } else {
            h += "<div class=\"figure\"><h3>Ground track</h3>" + track_svg(track) +
                 "<p class=\"note\">Latitude over longitude, degrees; circle: first position, "
                 "square: last.</p></div>\n";
            // Listed by title but not counted in page.plots, which counts only what the script
            // draws: the time plots and the heat map. The distributions below are static SVG as
            // well and are treated alike.
            page.titles.push_back("Ground track");
        }
        if (judgement.accuracy != nullptr) {
            const Accuracy& a = *judgement.accuracy;
            const struct {
                ErrorKind kind;
                const char* title;
                const char* what;
                const char* unit;
            } cdfs[] = {
                {ErrorKind::pos3d, "Position error distribution", "3D position error", "m"},
                {ErrorKind::vel3d, "Velocity error distribution", "3D velocity error", "m/s"},
            };
            for (const auto& d : cdfs) {
                // Checked per kind, as fixes may have been judged for position while none has a
                // velocity to compare.
                if (a.all().of(d.kind).count() == 0) {
                    leave_out(d.title, "no fix was judged for it");
                    continue;
                }
                h += "<div class=\"figure\"><h3>" + std::string(d.title) + "</h3>" +
                     cdf_svg(a, d.kind, d.what, d.unit) +
                     "<p class=\"note\">Share of the judged fixes whose error is at most the value "
                     "(cumulative distribution), per fix state.</p></div>\n";
                page.titles.push_back(d.title);
            }
        }
        if (judgement.ttff != nullptr) {
            const TtffSummary& t = *judgement.ttff;
            if (t.all.fixed == 0) {
                // A campaign without any counted reset gets no line at all; only resets that all
                // failed to reach a fix are worth a reason.
                if (t.all.resets > 0) {
                    leave_out("TTFF distribution", "no counted reset reached a fix");
                }
            } else {
                h += "<div class=\"figure\"><h3>TTFF distribution</h3>" + ttff_cdf_svg(t) +
                     "<p class=\"note\">Share of the counted resets of each start kind fixed "
                     "within the time (" +
                     std::string(t.exact ? "exact, from the campaign's reset times"
                                         : "conservative bound") +
                     "); a reset that never fixed keeps its curve below 100 %.</p></div>\n";
                page.titles.push_back("TTFF distribution");
            }
        }
    }
    h += left_html;
    // The order matters: the plotting library first, then K, then the script that reads it. The
    // thermal part goes into the same script element after them, under the same condition as its
    // markup, so it does not run without its containers.
    h += "<script>\n";
    h += dygraph_script();
    h += "\n</script>\n<script>\n" + js;
    h += page_script;
    if (judgement.thermal != nullptr && !judgement.thermal->html.empty()) {
        h += judgement.thermal->js;
        h += thermal_script;
    }
    h += "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace kestrin::report
