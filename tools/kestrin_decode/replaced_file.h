#pragma once
// A whole-file output that replaces its file only once it is complete: the
// text goes to a temporary beside it ("NAME.tmp", in the same folder so that
// the rename stays on one file system), which is put on the disk and renamed
// over NAME by commit(). Until then an older NAME stays as it was; a run that
// ends without commit() removes the temporary.
#include <string>

#include "output_file.h"

namespace kestrin {

class ReplacedFile {
  public:
    ReplacedFile() = default;
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // Creates the temporary; false and the system's reason on failure.
    bool open(const std::string& name, std::string& error);
    // False once a write has failed.
    bool write(const std::string& text);
    // Syncs and closes the temporary, then renames it over the name; false
    // and the reason when any of that failed (the temporary is then gone).
    bool commit(std::string& error);

  private:
    std::string name_, temporary_;
    OutputFile file_;
    bool open_ = false;
};

}  // namespace kestrin
