#pragma once
// The figures of a thermal campaign that limits hold: the highest supply
// current on a plateau, the current's slope with temperature, the lowest
// fix availability of a plateau, and the C/N0 lost from the coldest plateau
// to the hottest.
#include <vector>

#include "tools/kestrin_report/run_verdict.h"
#include "tools/kestrin_report/thermal_analysis.h"

namespace kestrin::report {

// Sets the thermal limits' entries of figures (one per limit name).
void thermal_figures(const ThermalResult& thermal, std::vector<Figure>& figures);

}  // namespace kestrin::report
