#pragma once
// What the command-line tools need from the operating system that standard
// C++ does not give: reading an input as its bytes arrive (a pipe or FIFO is
// decoded as it comes, not once a whole chunk has filled), standard output
// as bytes, and telling a terminal from a file. POSIX and Windows calls both live in
// platform_file.cpp. Putting written data on the disk is
// common/whole_file_platform.h's flush_to_disk.
#include <cstddef>
#include <cstdio>
#include <string>

namespace kestrin {

class InputFile {
  public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens a capture by name for reading as bytes; false and the system's
    // reason on failure.
    bool open(const std::string& name, std::string& error);
    // Standard input, read as bytes.
    void open_standard_input();

    // Bytes that arrive over time (a pipe, FIFO, terminal or device) rather
    // than a regular file read at disk speed.
    bool live() const { return live_; }

    enum class Read { data, nothing_yet, end, error };
    // Waits up to wait_ms for bytes and takes whatever has arrived, up to
    // size of them, into buffer (got says how many). error is set on
    // Read::error.
    Read read(char* buffer, std::size_t size, int wait_ms, std::size_t& got, std::string& error);

  private:
    int fd_ = -1;
    bool owned_ = false;
    bool live_ = false;
};

// Makes f (standard output) write bytes unchanged: on Windows a text stream
// would turn the CR LF of NMEA sentences into CR CR LF.
void set_binary(std::FILE* f);

// The name of the file standard input reads, for telling whether an output
// would overwrite it: /dev/stdin where the system has it, the file's full
// path on Windows when standard input is a file on disk; empty otherwise
// (a console, a pipe).
std::string standard_input_name();

// Whether f is a terminal (a console on Windows): where a progress line
// that rewrites itself can go without cluttering a file or a pipe.
bool is_terminal(std::FILE* f);

}  // namespace kestrin
