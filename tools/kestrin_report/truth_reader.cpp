/*
 * Turns the text of a trajectory CSV into epochs of strictly ascending time. The reader is fed
 * line by line: the first line that is not blank fixes where the columns are, and each later one
 * is checked and becomes an epoch, kept or handed to a sink. Finishing then derives the usual step
 * and moves the trajectory out. One front end splits a text held whole, the other reads a stream
 * in blocks with a bound on line length; both stop at the first wrong line.
 */
#include "tools/kestrin_report/truth_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/csv_cells.h"

namespace kestrin::report {

namespace {

constexpr double seconds_per_week_ = 604800.0;

// The header's names of the columns, in the order of TruthReader::Column.
constexpr const char* column_names[] = {"week", "tow", "gps_seconds", "x", "y",
                                        "z",    "vx",  "vy",          "vz"};

// from_chars takes no leading plus, so one is dropped first. The cell must then be used up to its
// end and the value be finite: "+1.5" gives 1.5, while "1.5m", "inf" and an empty cell are
// refused.
bool number_of(std::string_view s, double& v) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && res.ec == std::errc() && res.ptr == s.data() + s.size() &&
           std::isfinite(v);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

bool TruthReader::header(std::string_view text, std::string& error) {
    const auto cells = csv_cells(text);
    // Absent has to be -1, since 0 is the index of a line's first cell.
    std::fill(std::begin(at_), std::end(at_), -1);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string name = lower(cells[i]);
        for (int c = 0; c < column_count; ++c) {
            if (name == column_names[c]) {
                // Only names the reader knows are checked for repeats; ignored columns may share a
                // name.
                if (at_[c] >= 0) {
                    error = "line " + std::to_string(line_no_) + ": column " + name + " twice";
                    return false;
                }
                at_[c] = static_cast<int>(i);
            }
        }
    }
    const bool week_tow = at_[week] >= 0 && at_[tow] >= 0;
    if (!week_tow && at_[gps_seconds] < 0) {
        error = "line " + std::to_string(line_no_) +
                ": the header names no time: it needs the columns week and tow, or gps_seconds";
        return false;
    }
    if (at_[x] < 0 || at_[y] < 0 || at_[z] < 0) {
        error = "line " + std::to_string(line_no_) + ": the header needs the columns x, y and z";
        return false;
    }
    // Each comparison adds 0 or 1, so anything but 0 or 3 is a partial velocity.
    const int velocity_columns = (at_[vx] >= 0) + (at_[vy] >= 0) + (at_[vz] >= 0);
    if (velocity_columns != 0 && velocity_columns != 3) {
        error = "line " + std::to_string(line_no_) + ": the header has only some of vx, vy, vz";
        return false;
    }
    truth_.velocity = velocity_columns == 3;
    // Every later line must have this many cells, ignored columns included, so the indexes in at_
    // stay within the line.
    cells_ = cells.size();
    have_header_ = true;
    return true;
}

bool TruthReader::line(std::string_view text, std::string& error) {
    // Counted before any return, so blank lines and the header count too and errors give the
    // file's own line numbers.
    ++line_no_;
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    if (trimmed_cell(text).empty()) {
        return true;
    }
    if (!have_header_) {
        return header(text, error);
    }
    const auto cells = csv_cells(text);
    const std::string where = "line " + std::to_string(line_no_) + ": ";
    if (cells.size() != cells_) {
        error = where + "has " + std::to_string(cells.size()) + " columns, the header " +
                std::to_string(cells_);
        return false;
    }
    // Absent columns stay 0, which is how a file without velocity gets zero speeds.
    double v[column_count] = {};
    for (int c = 0; c < column_count; ++c) {
        if (at_[c] < 0) {
            continue;
        }
        if (!number_of(cells[static_cast<std::size_t>(at_[c])], v[c])) {
            error = where + column_names[c] + " is not a number: \"" +
                    std::string(cells[static_cast<std::size_t>(at_[c])].substr(0, 40)) + "\"";
            return false;
        }
        // The range tests rely on x to z and vx to vz being neighbours in Column; reordering that
        // enum would break them and the match with column_names.
        const double limit = c >= x && c <= z     ? max_truth_position
                             : c >= vx && c <= vz ? max_truth_speed
                             : c == week          ? 100000
                             : c == tow           ? seconds_per_week_
                                                  : 100000 * seconds_per_week_;
        // Limits are inclusive, so a tow of exactly 604800 passes. Only the time columns must also
        // not be negative.
        if (std::fabs(v[c]) > limit || ((c == week || c == tow || c == gps_seconds) && v[c] < 0)) {
            error = where + column_names[c] + " is out of range: " +
                    std::string(cells[static_cast<std::size_t>(at_[c])].substr(0, 40)) +
                    (c >= x && c <= z     ? " (a position within 1e9 m of the Earth's centre)"
                     : c >= vx && c <= vz ? " (a speed of at most 1e6 m/s)"
                     : c == tow           ? " (a time of week from 0 to 604800 s)"
                                          : " (a GPS time from 0 to week 100000)");
            return false;
        }
    }
    TruthPoint p;
    // week and tow win when a file has both forms.
    p.t = at_[week] >= 0 && at_[tow] >= 0 ? v[week] * seconds_per_week_ + v[tow] : v[gps_seconds];
    p.x = v[x];
    p.y = v[y];
    p.z = v[z];
    p.vx = v[vx];
    p.vy = v[vy];
    p.vz = v[vz];
    // Equal times are refused as well, since interpolation divides by the differences between
    // epochs. The test on epochs_ lets the first epoch through, and also the first one after
    // resume_after, which sets the count back to 0.
    if (epochs_ > 0 && p.t <= last_t_) {
        error = where + "time does not go forward (the truth must be in time order)";
        return false;
    }
    // Tested before counting, so exactly max_truth_epochs are accepted; epochs sent to a sink
    // count too.
    if (epochs_ == max_truth_epochs) {
        error = where + "more than " + std::to_string(max_truth_epochs) + " epochs";
        return false;
    }
    ++epochs_;
    last_t_ = p.t;
    if (sink_) {
        sink_(p);
    } else {
        truth_.points.push_back(p);
    }
    return true;
}

bool TruthReader::finish(Truth& truth, std::string& error) {
    if (!have_header_) {
        error = "no header line";
        return false;
    }
    // Also the outcome when the epochs went to a sink, as points is then never filled.
    if (truth_.points.empty()) {
        error = "no epoch after the header";
        return false;
    }
    std::vector<double> steps;
    steps.reserve(truth_.points.size());
    for (std::size_t i = 1; i < truth_.points.size(); ++i) {
        steps.push_back(truth_.points[i].t - truth_.points[i - 1].t);
    }
    // The median is the step of rank size / 2, found without a full sort: steps 1, 5, 1, 1 give
    // rank 2, which is 1, so one gap does not shift it. An even count takes the upper of the
    // middle two. A single epoch has no steps and leaves 0.
    if (!steps.empty()) {
        auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
        std::nth_element(steps.begin(), mid, steps.end());
        truth_.step = *mid;
    }
    // The points are moved, not copied, so the reader has no trajectory left after this.
    truth = std::move(truth_);
    return true;
}

bool read_truth(std::string_view text, Truth& truth, std::string& error) {
    TruthReader reader;
    while (!text.empty()) {
        // Without a further newline, substr with npos takes the rest, so a last line needs no line
        // end.
        const std::size_t nl = text.find('\n');
        if (!reader.line(text.substr(0, nl), error)) {
            return false;
        }
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    return reader.finish(truth, error);
}

}  // namespace kestrin::report

namespace kestrin::report {

// A line lying within one block is passed as a view into buf; only a line cut by a block's end is
// gathered in partial. Either way the view holds only during the call, so line() must copy what it
// keeps.
bool read_lines(std::istream& in, std::size_t max_line,
                const std::function<bool(std::string_view, std::string&)>& line,
                std::string& error) {
    std::string partial;
    std::size_t line_no = 1;
    bool first = true;
    char buf[1 << 16];
    for (;;) {
        in.read(buf, sizeof buf);
        const auto n = static_cast<std::size_t>(in.gcount());
        // The byte count ends the loop, not the stream's state: a last, short read sets eof and
        // fail but still brings bytes.
        if (n == 0) {
            break;
        }
        std::string_view chunk(buf, n);
        if (first) {
            first = false;
            if (chunk.substr(0, 3) == "\xEF\xBB\xBF") {
                error =
                    "line 1: begins with a UTF-8 byte-order mark; save the file as plain "
                    "UTF-8 or ASCII";
                return false;
            }
        }
        while (!chunk.empty()) {
            const std::size_t nl = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, nl);
            // Checked before appending, so partial never outgrows max_line even when the input has
            // no newline at all.
            if (partial.size() + piece.size() > max_line) {
                error = "line " + std::to_string(line_no) + ": longer than " +
                        std::to_string(max_line) + " bytes";
                return false;
            }
            if (nl == std::string_view::npos) {
                partial.append(piece);
                break;
            }
            bool ok;
            if (partial.empty()) {
                ok = line(piece, error);
            } else {
                partial.append(piece);
                ok = line(partial, error);
                partial.clear();
            }
            if (!ok) {
                return false;
            }
            ++line_no;
            chunk.remove_prefix(nl + 1);
        }
    }
    if (in.bad()) {
        error = "read error";
        return false;
    }
    // A last line without a newline is still waiting in partial; when the input ends in a newline
    // there is nothing left to pass.
    return partial.empty() || line(partial, error);
}

bool read_truth_stream(std::istream& in, Truth& truth, std::string& error) {
    TruthReader reader;
    if (!read_lines(
            in, max_truth_line,
            [&reader](std::string_view text, std::string& e) { return reader.line(text, e); },
            error)) {
        return false;
    }
    if (!reader.finish(truth, error)) {
        error = "not a truth file: " + error;
        return false;
    }
    return true;
}

}  // namespace kestrin::report
