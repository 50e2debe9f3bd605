#include "replay_pacer.h"

#include <algorithm>
#include <cmath>

namespace kestrin::sim {

std::string replay_due(ReplayState& rs, double elapsed) {
    if (rs.data.empty() || !(elapsed > 0)) {
        return {};
    }
    auto due = static_cast<std::uint64_t>(std::floor(elapsed * line_bytes_per_second));
    if (!rs.loop) {
        due = std::min<std::uint64_t>(due, rs.data.size());
    }
    std::string out;
    while (rs.sent < due) {
        const std::size_t at = static_cast<std::size_t>(rs.sent % rs.data.size());
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(due - rs.sent, rs.data.size() - at));
        out.append(rs.data, at, n);
        rs.sent += n;
    }
    return out;
}

bool replay_finished(const ReplayState& rs) {
    return rs.data.empty() || (!rs.loop && rs.sent >= rs.data.size());
}

}  // namespace kestrin::sim
