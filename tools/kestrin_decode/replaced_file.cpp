/*
 * Keeps the old file in place until a complete new one can be renamed over it. open_ is true from
 * a successful open() until commit() starts, and tells the destructor that a temporary is left to
 * remove.
 */
#include "replaced_file.h"

#include <filesystem>
#include <system_error>

namespace kestrin {

namespace fs = std::filesystem;

ReplacedFile::~ReplacedFile() {
    if (open_) {
        file_.close();
        std::error_code ec;
        fs::remove(fs::path(temporary_), ec);
    }
}

bool ReplacedFile::open(const std::string& name, std::string& error) {
    name_ = name;
    temporary_ = name + ".tmp";
    open_ = file_.open(temporary_, false, error);
    return open_;
}

bool ReplacedFile::write(const std::string& text) {
    file_.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(file_.stream());
}

bool ReplacedFile::commit(std::string& error) {
    // Cleared first: from here on each failure path removes the temporary itself, and the
    // destructor must not touch it.
    open_ = false;
    std::error_code ec;
    if (!file_.sync() || !file_.close()) {
        error = "write failed";
        fs::remove(fs::path(temporary_), ec);
        return false;
    }
    // argv is in the platform's narrow encoding, which path() expects.
    fs::rename(fs::path(temporary_), fs::path(name_), ec);
    if (ec) {
        error = "cannot replace it: " + ec.message();
        std::error_code ignored;
        fs::remove(fs::path(temporary_), ignored);
        return false;
    }
    return true;
}

}  // namespace kestrin
