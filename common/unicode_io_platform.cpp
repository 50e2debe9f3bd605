#include <cerrno>

#include "common/unicode_io.h"
#include "common/windows_api.h"

#ifdef _WIN32
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#endif

namespace kestrin {

std::filesystem::path path_from_utf8(const std::string& name) {
    try {
        return std::filesystem::u8path(name);
    } catch (const std::exception&) {
        // Not UTF-8 (Windows only: elsewhere a name is bytes): the bytes as
        // the system's narrow encoding have them, the best guess left.
        return std::filesystem::path(name);
    }
}

std::string utf8_name(const std::filesystem::path& path) {
    return path.u8string();
}

#ifdef _WIN32

namespace {

std::string utf8_from_wide(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) {
        return {};
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();  // the terminating zero
    return out;
}

}  // namespace

std::FILE* open_file(const std::string& name, const char* mode) {
    std::wstring wide_mode;
    for (const char* m = mode; *m != '\0'; ++m) {
        wide_mode += static_cast<wchar_t>(*m);
    }
    return _wfopen(path_from_utf8(name).c_str(), wide_mode.c_str());
}

Utf8Arguments::Utf8Arguments(int& argc, char**& argv) {
    // A window started from Explorer has a console of its own; either way
    // what the program prints is UTF-8.
    old_output_code_page_ = GetConsoleOutputCP();
    if (old_output_code_page_ != 0) {
        SetConsoleOutputCP(CP_UTF8);
    }
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return;  // keep the runtime's arguments
    }
    for (int i = 0; i < count; ++i) {
        text_.push_back(utf8_from_wide(wide[i]));
    }
    LocalFree(wide);
    for (std::string& t : text_) {
        pointers_.push_back(t.data());
    }
    pointers_.push_back(nullptr);
    argc = count;
    argv = pointers_.data();
}

Utf8Arguments::~Utf8Arguments() {
    if (old_output_code_page_ != 0) {
        SetConsoleOutputCP(old_output_code_page_);
    }
}

#else

std::FILE* open_file(const std::string& name, const char* mode) {
    return std::fopen(name.c_str(), mode);
}

Utf8Arguments::Utf8Arguments(int& /*argc*/, char**& /*argv*/) {}

Utf8Arguments::~Utf8Arguments() = default;

#endif

}  // namespace kestrin
