/*
 * Builds the thermal part of a report page from the units' results: table markup, plateau bands,
 * plot titles, the KT plot data, and the script that draws KT with Dygraph. thermal_section lets
 * thermal_tables decide whether there is anything to show; without tables it leaves an empty plot
 * list. Otherwise each plot gets a placeholder div and a KT entry sharing one id, by which the
 * script finds the div. The script therefore has to run after both KT and the divs exist.
 */
#include "tools/kestrin_report/thermal_page.h"

#include <cmath>

#include "decoder/number_text.h"
#include "tools/kestrin_report/page_parts.h"

namespace kestrin::report {

namespace {

// Paired by index with dark_palette. Each array is taken modulo its own length, so both must stay
// equally long, or a wrapped unit's line would no longer match its points.
constexpr const char* palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                   "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};
// The fitted lines in a darker shade of their unit's colour, so they show
// over the unit's points.
constexpr const char* dark_palette[] = {"#0b3a5e", "#7a1212", "#145214", "#4a2a66",
                                        "#8a4300", "#4a2c26", "#7d2c68", "#0b6470"};

enum class Of { current, cn0, tracked };

const RunningStats& of(const TemperatureBin& b, Of what) {
    return what == Of::current ? b.current_ma : what == Of::cn0 ? b.cn0 : b.tracked;
}

// One plot against temperature: per unit the mean of each frame
// temperature, and for the current its fitted line.
void write_plot(std::string& js, const std::string& id, const std::vector<ThermalUnit>& units,
                Of what, const std::string& ylabel) {
    // Only the current plot has two columns per unit, mean then fit. Labels, colours, fit flags
    // and data rows all have to follow that order.
    const bool fit = what == Of::current;
    js += "{\"id\":\"" + id + "\",\"ylabel\":";
    js_string(js, ylabel);
    js += ",\"labels\":[\"Temperature\"";
    // One entry per series, without the temperature column. For units A and B the current plot has
    // the labels Temperature, A mean, A fit, B mean, B fit and the flags 0,1,0,1.
    std::string colours = "[", fits = "[";
    for (std::size_t u = 0; u < units.size(); ++u) {
        js += ',';
        js_string(js, units[u].name + (fit ? " mean" : ""));
        colours += std::string(u ? "," : "") + "\"" + unit_colour(u) + "\"";
        fits += u ? ",0" : "0";
        if (fit) {
            js += ',';
            js_string(js, units[u].name + " fit");
            colours += std::string(",\"") + dark_palette[u % std::size(dark_palette)] + "\"";
            fits += ",1";
        }
    }
    js += "],\"colors\":" + colours + "],\"fit\":" + fits + "],\"data\":[";
    bool first = true;
    for (int b = 0; b < temperature_bin_count; ++b) {
        bool any = false;
        for (const ThermalUnit& u : units) {
            any = any || of(u.thermal->bins[static_cast<std::size_t>(b)], what).n > 0;
        }
        // A temperature at which no unit has a value gets no row.
        if (!any) {
            continue;
        }
        const double c = bin_temperature(b);
        js += first ? "[" : ",\n[";
        first = false;
        js_number(js, c);
        for (const ThermalUnit& u : units) {
            const RunningStats& s = of(u.thermal->bins[static_cast<std::size_t>(b)], what);
            js += ',';
            // A unit without values here still fills its column, so the later units stay under
            // their own labels.
            js_number(js, s.n > 0 ? s.mean : std::nan(""));
            if (fit) {
                js += ',';
                // The line is evaluated only at temperatures where this unit has current values,
                // so it is not drawn beyond the unit's own range.
                js_number(js, s.n > 0 && u.thermal->current_fit.valid()
                                  ? u.thermal->current_fit.at(c)
                                  : std::nan(""));
            }
        }
        js += ']';
    }
    js += "]}";
}

}  // namespace

const char* unit_colour(std::size_t i) {
    return palette[i % std::size(palette)];
}

ThermalSection thermal_section(const std::vector<ThermalUnit>& units, double base) {
    ThermalSection s;
    const std::vector<SummaryTable> tables = thermal_tables(units);
    // Completed before the early return below, so the bands are a well-formed array even when
    // there are no tables.
    s.bands = "[";
    for (const ThermalUnit& u : units) {
        for (const PlateauFigures& f : u.thermal->plateaus) {
            // A size above 1 means a band already follows the opening bracket, whichever unit it
            // came from.
            s.bands += s.bands.size() > 1 ? ",[" : "[";
            js_offset(s.bands, f.plateau.start - base);
            s.bands += ',';
            js_offset(s.bands, f.plateau.end - base);
            s.bands += ']';
        }
    }
    s.bands += ']';
    if (tables.empty()) {
        // KT is still defined, and its empty list makes the script return at once.
        s.js = "var KT = {\"plots\":[]};\n";
        return s;
    }
    std::string& h = s.html;
    h += "<h2>Thermal campaign</h2>\n<div class=\"tables\">\n";
    for (const SummaryTable& t : tables) {
        write_table(h, t);
    }
    h += "</div>\n";
    // One sentence part per unit, joined by semicolons, for the note under the current plot.
    std::string fits;
    for (const ThermalUnit& u : units) {
        const ThermalResult& th = *u.thermal;
        fits += (fits.empty() ? "" : "; ") + u.name + ": ";
        fits += th.current_fit.valid() ? fixed(th.slope.ma_per_k, 0, 4) + " mA/K, " +
                                             fixed(th.slope.percent_per_100k, 0, 2) +
                                             " % per 100 K, R² " + fixed(th.slope.r_squared, 0, 4)
                                       : std::string("no fit (fewer than two temperatures)");
    }
    struct Plot {
        const char* title;
        Of what;
        const char* ylabel;
        std::string note;
    };
    const Plot plots[] = {
        {"Supply current against temperature", Of::current, "mA",
         "Points: the mean current of the frames at each temperature; dashed: the least squares "
         "line through every frame. " +
             fits + "."},
        {"C/N0 against temperature", Of::cn0, "dB-Hz",
         "Mean C/N0 of the tracked channels, over the frames at each temperature."},
        {"Satellites tracked against temperature", Of::tracked, "satellites",
         "Mean count of tracked channels, over the frames at each temperature."},
    };
    s.js = "var KT = {\"plots\":[";
    int n = 0;
    for (const Plot& p : plots) {
        // Gives tplot1, tplot2 and so on; the legend's div adds "-legend", which the script
        // appends in the same way.
        const std::string id = "tplot" + whole(++n);
        h += "<div class=\"figure\"><h3>" + html_text(p.title) + "</h3><div class=\"plot\" id=\"" +
             id + "\"></div><div class=\"legend\" id=\"" + id +
             "-legend\"></div><p class=\"note\">" + html_text(p.note) +
             " Temperatures at the frame's limits are left out.</p></div>\n";
        // n was already raised for this plot, so 1 means the first one, which takes no comma
        // before it.
        s.js += n == 1 ? "\n" : ",\n";
        write_plot(s.js, id, units, p.what, p.ylabel);
        s.titles.push_back(p.title);
    }
    s.js += "]};\n";
    return s;
}

// Label 0 is the x axis, hence p.fit[i - 1] for series i. Only a graph's initial draw is counted,
// so later redraws cannot raise the number, and the root attribute is set once the count reaches
// the number of plots.
const char* const thermal_script = R"js((function () {
  'use strict';
  var root = document.documentElement, drawn = 0, graphs = [];
  if (!window.KT || !KT.plots.length) return;
  KT.plots.forEach(function (p) {
    var el = document.getElementById(p.id), series = {};
    p.labels.forEach(function (l, i) {
      if (i === 0) return;
      series[l] = p.fit[i - 1] ? {strokePattern: [8, 4], strokeWidth: 2, drawPoints: false}
                               : {strokeWidth: 0, drawPoints: true, pointSize: 2};
    });
    graphs.push(new Dygraph(el, p.data, {
      labels: p.labels, series: series, colors: p.colors, xlabel: 'Temperature, °C',
      ylabel: p.ylabel, legend: 'always', labelsDiv: document.getElementById(p.id + '-legend'),
      connectSeparatedPoints: true, animatedZooms: false,
      axes: {x: {axisLabelWidth: 60}, y: {axisLabelWidth: 64}}, rightGap: 84,
      drawCallback: function (g, initial) {
        if (!initial || !el.querySelector('canvas')) return;
        drawn += 1;
        if (drawn === KT.plots.length) root.setAttribute('data-thermal-state', 'drawn ' + drawn);
      }
    }));
  });
  window.kestrinThermalPlots = graphs;
})();
)js";

}  // namespace kestrin::report
