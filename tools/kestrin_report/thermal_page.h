#pragma once
// The thermal campaign's part of a report page: its tables (one column per
// unit), the plots against temperature (supply current with its fitted
// line, C/N0, satellites tracked; one colour per unit), and the plateaus as
// bands for the time plots.
#include <string>
#include <vector>

#include "tools/kestrin_report/thermal_tables.h"

namespace kestrin::report {

struct ThermalSection {
    std::string html;                 // empty: no unit has a status frame
    std::string js;                   // defines KT, the data of the plots against temperature
    std::string bands;                // JavaScript array of [start, end] from the page's base time
    std::vector<std::string> titles;  // the plots, in page order
};

// The colour of unit i on every plot (the page's palette, in turn).
const char* unit_colour(std::size_t i);

ThermalSection thermal_section(const std::vector<ThermalUnit>& units, double base);

// The script that draws KT; sets data-thermal-state="drawn N" on the root
// element once its N plots have drawn.
extern const char* const thermal_script;

}  // namespace kestrin::report
