/*
 * Keeps descriptors 0 to 2 occupied and works out which file each one reaches, with a Windows and
 * a POSIX version of the system calls. The guard puts the null device on closed descriptors and
 * records them in closed_at_start. The later queries read that record, so the guard has to run
 * before them and before any file is opened. The output functions use it to report failure for a
 * stream that was closed, although writes to its null device succeed.
 */
#include "common/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/unicode_io.h"
#include "common/windows_api.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrin {

namespace {

// Indexed by descriptor and never reset: after the guard has run, the descriptor itself looks
// open.
bool closed_at_start[3] = {false, false, false};

}  // namespace

#ifdef _WIN32

namespace {

bool is_open(int fd) {
    const intptr_t h = _get_osfhandle(fd);
    // The runtime gives -2 for a standard descriptor with no stream attached, as in a program
    // without a console.
    return h != -1 && h != -2;
}

std::optional<FileIdentity> identity_of_handle(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    // Character devices keep device and index at 0, so two of them compare equal; check
    // device_like before using ==.
    if (GetFileType(h) == FILE_TYPE_CHAR) {
        FileIdentity id;
        id.device_like = true;
        return id;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        return std::nullopt;
    }
    FileIdentity id;
    id.device = info.dwVolumeSerialNumber;
    // Widened first, as shifting a 32-bit value by 32 is undefined; high 1 and low 2 give
    // 0x100000002.
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return id;
}

}  // namespace

void guard_standard_streams() {
    std::FILE* const streams[] = {stdin, stdout, stderr};
    for (int fd = 0; fd < 3; ++fd) {
        if (is_open(fd)) {
            continue;
        }
        closed_at_start[fd] = true;
        const int n = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (n >= 0 && n != fd) {
            _dup2(n, fd);
            _close(n);
        }
        if (_fileno(streams[fd]) < 0) {
            std::freopen("NUL", fd == 0 ? "r" : "w", streams[fd]);
        }
    }
}

std::optional<FileIdentity> identity_of(const std::string& name) {
    // Zero access asks for attributes only, and backup semantics lets a directory be opened too.
    const HANDLE h = CreateFileW(path_from_utf8(name).wstring().c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<FileIdentity> id = identity_of_handle(h);
    CloseHandle(h);
    return id;
}

std::optional<FileIdentity> standard_identity(int fd) {
    if (fd < 0 || fd > 2 || closed_at_start[fd] || !is_open(fd)) {
        return std::nullopt;
    }
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

#else

namespace {

FileIdentity identity_of_stat(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    id.device_like = S_ISCHR(st.st_mode);
    return id;
}

}  // namespace

void guard_standard_streams() {
    for (int fd = 0; fd < 3; ++fd) {
        // errno is read only after fcntl has failed, so a stale value cannot mark an open
        // descriptor closed.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        closed_at_start[fd] = true;
        // The lowest free number is taken: this one, as the lower ones are
        // open by now.
        const int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (n >= 0 && n != fd) {
            ::dup2(n, fd);
            ::close(n);
        }
    }
}

std::optional<FileIdentity> identity_of(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return identity_of_stat(st);
}

std::optional<FileIdentity> standard_identity(int fd) {
    struct stat st {};
    if (fd < 0 || fd > 2 || closed_at_start[fd] || ::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    return identity_of_stat(st);
}

#endif

bool standard_output_closed() {
    return closed_at_start[1];
}

bool standard_error_closed() {
    return closed_at_start[2];
}

bool is_standard_output(const std::string& name) {
    const std::optional<FileIdentity> out = standard_identity(1);
    if (!out || out->device_like) {
        return false;
    }
    const std::optional<FileIdentity> named = identity_of(name);
    // A name that reaches no file yet has no identity, which gives false.
    return named && *named == *out;
}

bool put_standard_output(std::string_view text) {
    if (standard_output_closed()) {
        return false;
    }
    // The count is not checked here: a short write sets the stream's error flag, which
    // standard_output_ok() reads.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return standard_output_ok();
}

bool standard_output_ok() {
    const bool flushed = std::fflush(stdout) == 0;
    // The flush covers bytes still buffered; the error flag also remembers a write that failed
    // earlier.
    return flushed && std::ferror(stdout) == 0 && !standard_output_closed();
}

}  // namespace kestrin
