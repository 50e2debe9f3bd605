#pragma once
// A file made whole at once (a report page, a summary), written so that a
// failure never costs the previous one: the bytes go to a temporary file in
// the target's folder, which is flushed to the disk and only then renamed
// over the target. On any failure, and when the writer is dropped before
// commit(), the temporary file is removed and the target is left as it was.
// A target that exists but is not a regular file (/dev/null, a FIFO) cannot
// be replaced; it is written directly.
#include <cstddef>
#include <cstdio>
#include <string>

namespace kestrin {

class WholeFile {
  public:
    WholeFile() = default;
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Creates the temporary file beside target (a name in the platform's
    // narrow encoding, as the command line gives it). False and the system's
    // reason when it cannot be created.
    bool open(const std::string& target, std::string& error);
    // Appends bytes; a failure is kept and reported by commit().
    void write(const char* data, std::size_t size);
    // Flushes and syncs the bytes and closes the file, without putting it in
    // place yet: files that belong together (a page and its JSON) are all
    // made whole before any replaces its target. False and the reason when a
    // step failed; the temporary file is then removed.
    bool prepare(std::string& error);
    // prepare() if not done, then puts the file in place of the target.
    // False and the reason when any step failed; the target is then
    // untouched.
    bool commit(std::string& error);
    // Drops what was written: the temporary file is removed.
    void abandon();

  private:
    std::FILE* file_ = nullptr;
    std::string target_;  // the file to replace (a symbolic link followed)
    std::string temp_;    // empty: writing the target directly
    int cause_ = 0;       // errno of the first failed write, -1 when unknown
    bool prepared_ = false;
};

// Removes the temporary files a WholeFile for target left behind when its
// program was killed (".NAME.<8 letters or digits>.tmp" beside it); called
// by open(), and by writers that replace target another way.
void remove_leftover_temporaries(const std::string& target);

}  // namespace kestrin
