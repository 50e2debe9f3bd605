#pragma once
// File names and command-line arguments as Unicode on every platform. The
// programs keep every name as UTF-8 text; this is where such a name meets the
// system. On Windows that means UTF-16: the command line is read wide, a name
// becomes a path from UTF-16 and files are opened by their wide name, never
// through the ANSI code page, which holds only some of the letters a folder
// name may have ("Messung ü" in most, "měření" in few). The console is set to
// UTF-8 so that a name printed there reads as typed. On Linux names are bytes
// and the programs' text is UTF-8 already. The Windows calls live in
// unicode_io_platform.cpp beside their POSIX twins.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrin {

// The path a UTF-8 name stands for (std::filesystem::u8path; a plain path
// from a std::string would take the ANSI code page on Windows).
std::filesystem::path path_from_utf8(const std::string& name);

// A path's name as UTF-8, the form the programs print and compare.
std::string utf8_name(const std::filesystem::path& path);

// std::fopen for a UTF-8 name (_wfopen on Windows); errno set on failure.
std::FILE* open_file(const std::string& name, const char* mode);

// main()'s arguments as UTF-8: made once at the top of main, it replaces argc
// and argv by the wide command line converted to UTF-8 on Windows (they stay
// valid while this object lives) and leaves them alone elsewhere. It also
// has the console show UTF-8 while the program runs.
class Utf8Arguments {
  public:
    Utf8Arguments(int& argc, char**& argv);
    ~Utf8Arguments();
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

  private:
    std::vector<std::string> text_;
    std::vector<char*> pointers_;
#ifdef _WIN32
    unsigned old_output_code_page_ = 0;  // the console's, given back at the end
#endif
};

}  // namespace kestrin
