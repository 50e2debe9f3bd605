#pragma once
// The archive's days as report pages: kestrin_archive keeps each unit's
// captures in DIR/<unit>/ as one file a day, named by its UTC date
// (YYYY-MM-DD...). The hub lists them and turns one into a kestrin_report
// page when it is first asked for, in the background, keeping the page in a
// cache folder until the capture changes.
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrin::hub {

struct ArchiveAnswer {
    int status = 200;
    std::string type = "text/html; charset=utf-8";
    std::string body;
};

// The day files of one unit's folder, newest first: regular files whose
// names begin with a date.
std::vector<std::string> archive_days(const std::filesystem::path& unit_dir);

class ArchivePages {
  public:
    ArchivePages(std::filesystem::path archive, std::filesystem::path report_program,
                 std::filesystem::path cache);
    ~ArchivePages();

    // path: what follows /archive/ in the URL: "UNIT/" lists the unit's
    // days, "UNIT/FILE" is the report of one. Names are checked against the
    // folder's own listing, so no path can leave the archive.
    ArchiveAnswer answer(const std::string& path);

  private:
    void build(const std::string& unit, const std::string& file);

    std::filesystem::path archive_, report_, cache_;
    std::mutex mutex_;
    std::set<std::string> building_;
    std::map<std::string, std::string> failed_;
    std::vector<std::thread> threads_;
};

// "%2F" and the like decoded; nothing for a malformed escape.
bool url_decode(const std::string& in, std::string& out);

}  // namespace kestrin::hub
