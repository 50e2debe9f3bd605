#pragma once
// The measurement record (one comma-separated ASCII line per position frame)
// and Logging, the holder of the log file the records are appended to.
#include <cstddef>
#include <fstream>
#include <string>

namespace kestrin {

struct PositionFrame;

// The record of a position frame, without line end.
std::string measurement_record(const PositionFrame& pos);

// The most a record takes, whatever the values: records read back from a
// file (kestrin_report, the fuzz round trip) may carry any double, up to 309
// integer digits a field.
constexpr std::size_t measurement_record_max = 4096;

// The same record written at out, which must have room for
// measurement_record_max characters; returns its end. Builds the record in
// the caller's buffer (kestrin_decode's output block) with no string of its
// own.
char* put_measurement_record(char* out, const PositionFrame& pos);

// The log file: opened for writing as text (created or emptied), one
// record per line. Each write is flushed, so records the window has shown are
// on disk even if the program dies.
class Logging {
  public:
    // Opens fname (UTF-8 path). Returns false, leaving the holder closed, on
    // any failure, an empty path included; error() then says why. Does not
    // close an open file: with one open it returns false and keeps writing to
    // that one.
    bool open(const std::string& fname);
    // Closes the file if one is open; harmless otherwise.
    void close();
    // Appends s if a file is open and flushes it. Returns false when the
    // write or the flush failed (disk full, medium gone; error() says why);
    // the file stays open, the caller decides. Returns true when no file is
    // open.
    bool write(const std::string& s);
    bool f() const { return f_; }
    // True when the latest write to an open file failed; reset by open().
    bool write_failed() const { return write_failed_; }
    const std::string& fname() const { return fname_; }
    // The system's reason for the latest failed open or write.
    const std::string& error() const { return error_; }

  private:
    bool f_ = false;
    bool write_failed_ = false;
    std::ofstream ff_;
    std::string fname_;
    std::string error_;
};

}  // namespace kestrin
