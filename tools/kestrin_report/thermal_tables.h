#pragma once
// A thermal campaign as tables of text, one column per unit: a table per
// plateau, the ramps, and the supply current's fit against temperature.
// Plateaus of several units are set side by side by their order (the units
// shared the chamber's profile).
#include <string>
#include <vector>

#include "tools/kestrin_report/run_summary.h"
#include "tools/kestrin_report/thermal_analysis.h"

namespace kestrin::report {

struct ThermalUnit {
    std::string name;  // the column's head
    const ThermalResult* thermal = nullptr;
};

// Nothing when no unit has a status frame.
std::vector<SummaryTable> thermal_tables(const std::vector<ThermalUnit>& units);

// "-12.5 C" as the tables write a temperature.
std::string temperature_text(double c);

}  // namespace kestrin::report
