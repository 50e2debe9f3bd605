#include "whole_file.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "unicode_io.h"
#include "whole_file_platform.h"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

std::string reason(int cause) {
    return cause > 0 ? std::generic_category().message(cause) : "unknown cause";
}

// A name beside target that no file has yet: ".NAME.<random>.tmp", hidden
// where a leading dot hides, and plainly a leftover if a crash leaves it.
std::string temporary_name(const fs::path& target) {
    static std::mt19937_64 pick{std::random_device{}()};
    constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (;;) {
        std::string tag;
        for (int i = 0; i < 8; ++i) {
            tag += digits[pick() % 36];
        }
        fs::path p = target.parent_path() /
                     path_from_utf8("." + utf8_name(target.filename()) + "." + tag + ".tmp");
        std::error_code ec;
        if (!fs::exists(p, ec) && !ec) {
            return utf8_name(p);
        }
        if (ec) {
            return utf8_name(p);  // the open that follows says why
        }
    }
}

}  // namespace

WholeFile::~WholeFile() {
    abandon();
}

bool WholeFile::open(const std::string& target, std::string& error) {
    abandon();
    fs::path path = path_from_utf8(target);
    std::error_code ec;
    // Replace the file a symbolic link points to, not the link.
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        const fs::path real = fs::canonical(path, ec);
        if (!ec) {
            path = real;
        }
    }
    const fs::file_status st = fs::status(path, ec);
    const bool exists = !ec && fs::exists(st);
    target_ = utf8_name(path);
    temp_ = exists && !fs::is_regular_file(st) ? std::string() : temporary_name(path);
    cause_ = 0;
    errno = 0;
    file_ = open_file(temp_.empty() ? target_ : temp_, "wb");
    if (file_ == nullptr) {
        error = reason(errno);
        temp_.clear();
        return false;
    }
    if (exists && !temp_.empty()) {
        // The new file keeps the old one's permissions.
        fs::permissions(path_from_utf8(temp_), st.permissions(), ec);
    }
    return true;
}

void WholeFile::write(const char* data, std::size_t size) {
    if (file_ == nullptr || cause_ != 0 || size == 0) {
        return;
    }
    errno = 0;
    if (std::fwrite(data, 1, size, file_) != size) {
        cause_ = errno != 0 ? errno : -1;
    }
}

bool WholeFile::commit(std::string& error) {
    if (file_ == nullptr) {
        error = "not open";
        return false;
    }
    if (cause_ == 0) {
        errno = 0;
        if (!flush_to_disk(file_)) {
            cause_ = errno != 0 ? errno : -1;
        }
    }
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (cause_ == 0 && !closed) {
        cause_ = errno != 0 ? errno : -1;
    }
    if (cause_ != 0) {
        error = reason(cause_);
        abandon();
        return false;
    }
    if (!temp_.empty() && !rename_over(temp_, target_, error)) {
        abandon();
        return false;
    }
    temp_.clear();
    return true;
}

void WholeFile::abandon() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(path_from_utf8(temp_), ec);
        temp_.clear();
    }
}

}  // namespace kestrin
