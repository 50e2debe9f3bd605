/*
 * Pins how a line is cut into cells at its commas with the blanks around them trimmed, and that
 * the cells are views into the line, not copies.
 */
#include "common/csv_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Cells = std::vector<std::string>;

// Copies the views into strings, so that a whole line compares with its wanted cells at once.
Cells cells(std::string_view line) {
    Cells out;
    for (std::string_view c : kestrin::csv_cells(line)) {
        out.emplace_back(c);
    }
    return out;
}

TEST(CsvCells, SplitAtEachCommaAndTrimmed) {
    const struct {
        const char* line;
        Cells want;
    } cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a,b,c", {"a", "b", "c"}},
        {"  1.5 ,\t-2 ,3\t", {"1.5", "-2", "3"}},  // the formats pad with blanks
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {" \t ", {""}},
        {"x y, z", {"x y", "z"}},  // blanks inside a cell stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cells(c.line), c.want) << '"' << c.line << '"';
    }
}

TEST(CsvCells, CellsViewTheLineItself) {
    const std::string line = "300, 345600.0";
    const auto got = kestrin::csv_cells(line);
    ASSERT_EQ(got.size(), 2U);
    // Offset 5 is past "300", the comma and the blank: trimming only moves the view's start.
    EXPECT_EQ(got[1].data(), line.data() + 5);
}

}  // namespace
