#include "common/bus/store_budget.h"

namespace kestrin::bus {

StoreBudget::Level StoreBudget::level() const {
    if (used_ >= limit_) {
        return Level::full;
    }
    // Limits and counts stay below 2^50 bytes: the products do not overflow.
    if (used_ * 100 >= limit_ * store_warning_percent) {
        return Level::warning;
    }
    return Level::ok;
}

bool StoreBudget::level_changed(Level& now) {
    now = level();
    if (now == said_) {
        return false;
    }
    said_ = now;
    return true;
}

}  // namespace kestrin::bus
