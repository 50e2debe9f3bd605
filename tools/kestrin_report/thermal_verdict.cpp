/*
 * Fills the four thermal entries of the verdict's figures, each a number or an empty value with
 * the reason for it. Each entry is settled separately, so a campaign without a usable fit can
 * still give its current and availability.
 */
#include "tools/kestrin_report/thermal_verdict.h"

#include <algorithm>
#include <cmath>

namespace kestrin::report {

void thermal_figures(const ThermalResult& th, std::vector<Figure>& f) {
    const std::size_t current_max = limit_index("current-max");
    const std::size_t slope = limit_index("current-slope");
    const std::size_t availability = limit_index("availability-min");
    const std::size_t cn0_drop = limit_index("cn0-drop");
    const char* const no_plateau = "no temperature plateau was found";
    if (!th.any()) {
        const Figure none{std::nullopt, "the input has no ECEF_POS_VELOCITY_STATUS frames"};
        f[current_max] = f[slope] = f[availability] = f[cn0_drop] = none;
        return;
    }
    if (th.plateaus.empty()) {
        f[current_max] = f[availability] = {std::nullopt, no_plateau};
    } else {
        // The worst plateau decides: availabilities of 0.98 and 0.995 give 98. The infinities let
        // the first plateau set both extremes.
        double highest = -INFINITY, lowest = INFINITY;
        for (const PlateauFigures& p : th.plateaus) {
            highest = std::max(highest, p.current_ma.max);
            lowest = std::min(lowest, p.availability() * 100);
        }
        f[current_max] = {highest, {}};
        f[availability] = {lowest, {}};
    }
    if (!th.current_fit.valid()) {
        f[slope] = {std::nullopt, "fewer than two temperatures to fit the current against"};
    } else {
        // Only the size counts: slopes of -3 and 3 give the same figure.
        f[slope] = {std::fabs(th.slope.percent_per_100k), {}};
    }
    const auto ends = coldest_and_hottest(th);
    if (!ends) {
        f[cn0_drop] = {std::nullopt, "fewer than two plateaus at different temperatures"};
    } else {
        const PlateauFigures& cold = th.plateaus[ends->first];
        const PlateauFigures& hot = th.plateaus[ends->second];
        // A mean over no values is no figure; when both ends are empty, the reason names the
        // coldest.
        if (cold.cn0.n == 0 || hot.cn0.n == 0) {
            f[cn0_drop] = {std::nullopt, std::string("no channel tracked on the ") +
                                             (cold.cn0.n == 0 ? "coldest" : "hottest") +
                                             " plateau"};
        } else {
            // Positive when heat costs signal: 45 cold and 42 hot give 3, the reverse -3.
            f[cn0_drop] = {cold.cn0.mean - hot.cn0.mean, {}};
        }
    }
}

}  // namespace kestrin::report
