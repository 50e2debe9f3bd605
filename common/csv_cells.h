#pragma once
// The cells of one line of comma-separated values, as every reader of the
// project's CSV files takes them (measurement logs, the simulator's truth
// log): split at each comma, each cell without the blanks and tabs that pad
// it. No quoting: none of these files quotes a cell.
#include <string_view>
#include <vector>

namespace kestrin {

// s without leading and trailing blanks and tabs.
std::string_view trimmed_cell(std::string_view s);

// The cells of line, trimmed; n commas give n + 1 cells, so an empty line is
// one empty cell and a trailing comma an empty last cell.
std::vector<std::string_view> csv_cells(std::string_view line);

}  // namespace kestrin
