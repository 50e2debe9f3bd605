#include "common/whole_file_platform.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/unicode_io.h"
#include "common/windows_api.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kestrin {

#ifdef _WIN32

bool flush_to_disk(std::FILE* f) {
    if (std::fflush(f) != 0) {
        return false;
    }
    const int fd = _fileno(f);
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // Only files on a disk have anything to commit.
    return GetFileType(h) != FILE_TYPE_DISK || _commit(fd) == 0;
}

bool rename_over(const std::string& from, const std::string& to, std::string& error) {
    // MoveFileEx replaces an existing file; a plain rename there refuses to.
    const std::filesystem::path a = path_from_utf8(from), b = path_from_utf8(to);
    if (MoveFileExW(a.wstring().c_str(), b.wstring().c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    error = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
}

#else

bool flush_to_disk(std::FILE* f) {
    if (std::fflush(f) != 0) {
        return false;
    }
    if (::fsync(fileno(f)) == 0) {
        return true;
    }
    // Pipes, terminals and devices such as /dev/null cannot be synced.
    return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

bool rename_over(const std::string& from, const std::string& to, std::string& error) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) {
        error = ec.message();
    }
    return !ec;
}

#endif

}  // namespace kestrin
