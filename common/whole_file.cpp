#include "common/whole_file.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "common/unicode_io.h"
#include "common/whole_file_platform.h"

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

// The file a chain of symbolic links ends at, made or not; false and the
// reason for a chain that loops.
bool follow_links(fs::path& path, std::string& error) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) {
            return true;
        }
        const fs::path real = fs::canonical(path, ec);
        if (!ec) {
            path = real;
            return true;
        }
        const fs::path to = fs::read_symlink(path, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    error = std::generic_category().message(ELOOP);
    return false;
}

bool is_temporary_of(const std::string& file, const std::string& target_name) {
    const std::string head = "." + target_name + ".";
    constexpr std::size_t tag = 8;
    if (file.size() != head.size() + tag + 4 || file.compare(0, head.size(), head) != 0 ||
        file.compare(file.size() - 4, 4, ".tmp") != 0) {
        return false;
    }
    for (std::size_t i = head.size(); i < head.size() + tag; ++i) {
        const char c = file[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

void remove_leftover_temporaries(const std::string& target) {
    const fs::path path = path_from_utf8(target);
    const std::string name = utf8_name(path.filename());
    fs::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (is_temporary_of(utf8_name(it->path().filename()), name) &&
            it->is_regular_file(ignored)) {
            fs::remove(it->path(), ignored);
        }
    }
}

WholeFile::~WholeFile() {
    abandon();
}

bool WholeFile::open(const std::string& target, std::string& error) {
    abandon();
    fs::path path = path_from_utf8(target);
    std::error_code ec;
    // Replace the file a symbolic link points to, not the link; one that
    // points to no file yet is followed as opening it would (the file is
    // made where it points), and a loop is refused as opening it would be.
    if (!follow_links(path, error)) {
        return false;
    }
    const fs::file_status st = fs::status(path, ec);
    const bool exists = !ec && fs::exists(st);
    target_ = utf8_name(path);
    if (!exists || fs::is_regular_file(st)) {
        remove_leftover_temporaries(target_);
    }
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

bool WholeFile::prepare(std::string& error) {
    if (prepared_) {
        return true;
    }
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
    prepared_ = true;
    return true;
}

bool WholeFile::commit(std::string& error) {
    if (!prepare(error)) {
        return false;
    }
    prepared_ = false;
    if (!temp_.empty() && !rename_over(temp_, target_, error)) {
        abandon();
        return false;
    }
    temp_.clear();
    return true;
}

void WholeFile::abandon() {
    prepared_ = false;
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
