/*
 * Splits a line into trimmed views without copying, so the text behind the line must outlive the
 * cells.
 */
#include "common/csv_cells.h"

namespace kestrin {

std::string_view trimmed_cell(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> csv_cells(std::string_view line) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t comma = line.find(',');
        // Without a comma the npos length takes the whole rest, so the last cell is stored before
        // returning.
        out.push_back(trimmed_cell(line.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return out;
        }
        line.remove_prefix(comma + 1);
    }
}

}  // namespace kestrin
