#pragma once
// The alarm log: one CSV line per event (raised, cleared, acknowledged),
// appended and flushed as it happens, so that it survives the hub's end and
// is read back at the next start. The file is the CSV the page offers for
// download.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kestrin_hub/alarm_engine.h"

namespace kestrin::hub {

inline constexpr std::string_view alarm_log_header = "time,event,id,unit,rule,start,end,peak,user";

// One line of the log, line end included; fields quoted as RFC 4180 asks
// when they hold a comma, quote or line end (unit names are anyone's text).
std::string alarm_log_line(const AlarmChange& c);

// One CSV cell as the log writes it: quoted when it must be, and a text a
// spreadsheet would take for a formula (beginning with = + - @, tab or
// carriage return) defused with a leading apostrophe; numbers such as
// "-12.5" stay numbers. field_as_written takes a read cell (unquoted) back
// to the text that was written.
std::string spreadsheet_safe_field(std::string_view field);
std::string field_as_written(std::string_view cell);

// The alarms a log's text describes, by id; lines it cannot read are
// counted in bad_lines and skipped.
std::vector<AlarmRecord> read_alarm_log(std::string_view text, int& bad_lines);

class AlarmLog {
  public:
    // Opens path for appending, writing the header into a new file; reads
    // what it already holds into records. False and error when it cannot.
    bool open(const std::filesystem::path& path, std::vector<AlarmRecord>& records,
              std::string& error);
    // Appends and flushes; false when the write failed.
    bool append(const AlarmChange& c);
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::ofstream out_;
};

}  // namespace kestrin::hub
