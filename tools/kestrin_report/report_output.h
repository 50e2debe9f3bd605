#pragma once
// What the program's two ways of reporting (one run, or several units side
// by side) share: its lines on standard error, its outputs made whole before
// they replace a file, and the reading of the truth and campaign files.
#include <filesystem>
#include <functional>
#include <istream>
#include <string>

#include "common/whole_file.h"
#include "tools/kestrin_report/report_options.h"
#include "tools/kestrin_report/report_record.h"
#include "tools/kestrin_report/thermal_plateaus.h"

namespace kestrin::report {

constexpr std::size_t shown_broken_lines = 20;
constexpr int exit_limit_failed = 5;

// "kestrin_report: TEXT" on standard error.
void error_line(const std::string& text);
// A name as it may be shown (control bytes made visible).
std::string shown(const std::string& name);
// The file's date as Unix seconds, or now when it has none.
double file_date(const std::filesystem::path& path);

// An output of the program: standard output ("-") or a file made whole at
// once. Both outputs are opened before either is written, so that a JSON
// file that cannot be created leaves no new report behind either; both are
// written whole (put) before either replaces its file (place), so that a
// JSON that cannot be written (a full disk) leaves the old page beside the
// old JSON.
class Output {
  public:
    // False (and a line on standard error) when the file cannot be created.
    bool open(const std::string& name);
    bool put(const std::string& bytes);
    // Puts a file written whole in place of the old one.
    bool place();
    // Drops a file written whole: the old one stays.
    void drop() { file_.abandon(); }

  private:
    std::string name_;
    kestrin::WholeFile file_;
};

// A truth or campaign file read through read(), its bytes hashed for the
// record; false (and a line on standard error) when it cannot be read or is
// not what it should be.
bool load_file(const std::string& name, const char* role, ReportRecord& record,
               const std::function<bool(std::istream&, std::string&)>& read);

PlateauSettings plateau_settings(const ReportOptions& o);

// A unit's name from its input: the file's name without its extension, or
// the folder's name.
std::string unit_name(const std::string& input);

// The report of several units (several inputs, or an archive's folder).
int report_units(const ReportOptions& o, int argc, char** argv);

}  // namespace kestrin::report
