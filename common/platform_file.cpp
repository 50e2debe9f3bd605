#include "common/platform_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <filesystem>
#include <system_error>

#include "common/unicode_io.h"
#include "common/windows_api.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrin {

namespace {

std::string system_message(int cause) {
    return std::generic_category().message(cause);
}

// What a read that returned n (the system's read result, errno set when it
// is negative) means for the caller.
InputFile::Read read_result(long long n, std::size_t& got, std::string& error) {
    if (n > 0) {
        got = static_cast<std::size_t>(n);
        return InputFile::Read::data;
    }
    if (n == 0) {
        return InputFile::Read::end;
    }
    if (errno == EINTR || errno == EAGAIN) {
        return InputFile::Read::nothing_yet;
    }
    error = system_message(errno);
    return InputFile::Read::error;
}

}  // namespace

#ifdef _WIN32

namespace {

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool is_regular(int fd) {
    struct _stat64 st {};
    return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

}  // namespace

InputFile::~InputFile() {
    if (owned_ && fd_ >= 0) {
        _close(fd_);
    }
}

bool InputFile::open(const std::string& name, std::string& error) {
    const int fd = _wopen(path_from_utf8(name).c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        error = system_message(errno);
        return false;
    }
    fd_ = fd;
    owned_ = true;
    live_ = !is_regular(fd_);
    return true;
}

void InputFile::open_standard_input() {
    fd_ = _fileno(stdin);
    _setmode(fd_, _O_BINARY);
    live_ = !is_regular(fd_);
}

InputFile::Read InputFile::read(char* buffer, std::size_t size, int wait_ms, std::size_t& got,
                                std::string& error) {
    got = 0;
    std::size_t want = std::min<std::size_t>(size, INT_MAX);
    // A read from a pipe waits for the writer; asking the pipe first keeps
    // Ctrl-C answered while the writer is silent.
    const HANDLE h = handle_of(fd_);
    if (GetFileType(h) == FILE_TYPE_PIPE) {
        DWORD available = 0;
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) {
                return Read::end;
            }
            error = std::system_category().message(static_cast<int>(GetLastError()));
            return Read::error;
        }
        if (available == 0) {
            Sleep(static_cast<DWORD>(std::min(wait_ms, 20)));
            return Read::nothing_yet;
        }
        want = std::min<std::size_t>(want, available);
    }
    return read_result(_read(fd_, buffer, static_cast<unsigned>(want)), got, error);
}

void set_binary(std::FILE* f) {
    _setmode(_fileno(f), _O_BINARY);
}

// Windows has no /dev/stdin: the file behind the handle is asked for its
// path, which same_file then compares like any other name.
std::string standard_input_name() {
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK) {
        return {};
    }
    std::wstring name(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), 0);
    if (n >= name.size()) {
        name.resize(n);
        n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), 0);
    }
    if (n == 0 || n >= name.size()) {
        return {};
    }
    name.resize(n);
    // "\\?\C:\..." names the same file as "C:\...", which is the form the
    // command line gives.
    if (name.rfind(L"\\\\?\\", 0) == 0 && name.size() > 6 && name[5] == L':') {
        name.erase(0, 4);
    }
    try {
        return utf8_name(std::filesystem::path(name));
    } catch (const std::exception&) {
        return {};  // not valid UTF-16: no name to compare
    }
}

bool is_terminal(std::FILE* f) {
    // _isatty holds for every character device, the NUL device included:
    // only a console is someone typing.
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

#else

InputFile::~InputFile() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

bool InputFile::open(const std::string& name, std::string& error) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = system_message(errno);
        return false;
    }
    fd_ = fd;
    owned_ = true;
    struct stat st {};
    live_ = ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode);
    return true;
}

void InputFile::open_standard_input() {
    fd_ = STDIN_FILENO;
    struct stat st {};
    live_ = ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode);
}

InputFile::Read InputFile::read(char* buffer, std::size_t size, int wait_ms, std::size_t& got,
                                std::string& error) {
    got = 0;
    // Waiting in poll rather than in read: a signal ends the wait, where a
    // read would be restarted and go on waiting for the writer.
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait_ms);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return Read::nothing_yet;
    }
    if (ready < 0) {
        error = system_message(errno);
        return Read::error;
    }
    return read_result(::read(fd_, buffer, std::min<std::size_t>(size, SSIZE_MAX)), got, error);
}

void set_binary(std::FILE*) {}

std::string standard_input_name() {
    std::error_code ec;
    return std::filesystem::exists("/dev/stdin", ec) ? "/dev/stdin" : "";
}

bool is_terminal(std::FILE* f) {
    return ::isatty(fileno(f)) == 1;
}

#endif

}  // namespace kestrin
