#pragma once
// A thermal campaign in the report's JSON: "thermal" with the plateau
// settings, the plateaus and their figures, the ramps and the current's fit.
#include "common/json_text.h"
#include "tools/kestrin_report/thermal_analysis.h"

namespace kestrin::report {

void write_thermal(JsonWriter& j, const ThermalResult& thermal);

}  // namespace kestrin::report
