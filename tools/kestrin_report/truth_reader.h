#pragma once
// The true trajectory of a run, as a GNSS constellation simulator's motion
// log gives it: a CSV file whose header line names its columns. Needed are
// week,tow (full GPS week, time of week in s) or gps_seconds (since the GPS
// epoch), and x,y,z (ECEF, m); vx,vy,vz (m/s) are taken when all three are
// there. Columns may come in any order; others are ignored. Plain C++: the
// reader takes lines, the caller does the I/O.
#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin::report {

struct TruthPoint {
    double t = 0;                   // GPS seconds since the GPS epoch
    double x = 0, y = 0, z = 0;     // m
    double vx = 0, vy = 0, vz = 0;  // m/s; zero when the file has no velocity
};

struct Truth {
    std::vector<TruthPoint> points;  // time strictly ascending
    bool velocity = false;           // the file has vx,vy,vz
    double step = 0;                 // the usual step between epochs (median), 0 below two
};

class TruthReader {
  public:
    using Sink = std::function<void(const TruthPoint&)>;

    // One line of the file, without its line end (a CR before it is
    // dropped). False when the line is wrong; error then says why, with the
    // line number. Blank lines are skipped.
    bool line(std::string_view text, std::string& error);
    // The trajectory; false (and error) when the file had no header or no
    // epoch.
    bool finish(Truth& truth, std::string& error);

    // Each epoch to sink instead of being kept (finish then gives none).
    void send_to(Sink sink) { sink_ = std::move(sink); }
    bool has_header() const { return have_header_; }
    bool velocity() const { return truth_.velocity; }
    std::size_t epochs() const { return epochs_; }
    std::size_t line_no() const { return line_no_; }
    // Goes on reading at the line after line_no, in the middle of a file
    // whose header this reader has taken: epochs are no longer checked
    // against the ones before (they were, when the file was read whole).
    void resume_after(std::size_t line_no) {
        line_no_ = line_no;
        epochs_ = 0;
    }

  private:
    enum Column { week, tow, gps_seconds, x, y, z, vx, vy, vz, column_count };
    bool header(std::string_view text, std::string& error);

    std::size_t line_no_ = 0;
    bool have_header_ = false;
    int at_[column_count] = {};  // index of each column in a line, -1: absent
    std::size_t cells_ = 0;      // columns in the header
    Truth truth_;
    Sink sink_;
    std::size_t epochs_ = 0;
    double last_t_ = 0;
};

// Reads the whole text of a truth file (LF or CR LF line ends).
bool read_truth(std::string_view text, Truth& truth, std::string& error);

// Limits of a truth file: a motion log's line is under 200 bytes; a year of
// 1 Hz epochs is 31.6 million (56 bytes each in memory).
constexpr std::size_t max_truth_line = 4096;
constexpr std::size_t max_truth_epochs = 40'000'000;
// Positions further from the Earth's centre, speeds higher, are not a
// receiver's truth (and 1e308 would make every figure infinite).
constexpr double max_truth_position = 1e9;  // m: beyond the Moon
constexpr double max_truth_speed = 1e6;     // m/s

// Reads lines of a stream to its end, each (without its LF) to line(); a
// line longer than max_line bytes, or a UTF-8 byte-order mark in front of
// the first (a file saved by a spreadsheet as "UTF-8 with BOM"), is an
// error, as is a read error. error then says why, with the line number.
bool read_lines(std::istream& in, std::size_t max_line,
                const std::function<bool(std::string_view, std::string&)>& line,
                std::string& error);

// A truth file from a stream, bounded as above.
bool read_truth_stream(std::istream& in, Truth& truth, std::string& error);

}  // namespace kestrin::report
