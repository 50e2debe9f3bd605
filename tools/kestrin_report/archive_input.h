#pragma once
// Folders that kestrin_archive writes as inputs: a unit's folder holds its
// UTC days as DIR/<unit>/<YYYY-MM-DD>.bin, which read one after another are
// the unit's capture; the archive's folder holds a folder per unit.
#include <filesystem>
#include <fstream>
#include <streambuf>
#include <string>
#include <vector>

namespace kestrin::report {

// The day files of a unit's folder in day order; empty when it holds none.
std::vector<std::filesystem::path> archive_days(const std::filesystem::path& folder);

// The unit folders (those with day files) of an archive's folder, by name.
std::vector<std::filesystem::path> archive_units(const std::filesystem::path& folder);

// Files read one after another as one stream of bytes.
class FileSequenceBuf : public std::streambuf {
  public:
    explicit FileSequenceBuf(std::vector<std::filesystem::path> files);
    // False (and error set) when a file could not be opened.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::uint64_t size() const { return size_; }

  protected:
    int_type underflow() override;

  private:
    bool open_next();

    std::vector<std::filesystem::path> files_;
    std::size_t next_ = 0;
    std::ifstream in_;
    char buf_[1 << 16];
    std::string error_;
    std::uint64_t size_ = 0;
};

}  // namespace kestrin::report
