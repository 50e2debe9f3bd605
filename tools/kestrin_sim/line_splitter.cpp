/*
 * Gathers bytes until an LF, then hands the line out and empties the state for the next.
 */
#include "tools/kestrin_sim/line_splitter.h"

namespace kestrin::sim {

std::optional<std::string> line_step(LineState& ls, char b) {
    if (ls.line.size() < line_max) {
        ls.line += b;
    } else {
        ls.overlong = true;
    }
    if (b != '\n') {
        return std::nullopt;
    }
    std::string done = std::move(ls.line);
    // The limit dropped the LF, so it replaces the last kept byte: 300 bytes in give 256 out.
    if (ls.overlong) {
        done.back() = '\n';
    }
    ls.line.clear();
    ls.overlong = false;
    return done;
}

}  // namespace kestrin::sim
