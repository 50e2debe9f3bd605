#pragma once
// An output file of a command-line tool (kestrin_decode's -o and --raw,
// kestrin_ttff's rows and raw captures): created or emptied only
// when open() is called, written through a std::ostream, and put on the
// disk on request. Written through the C library's FILE so that the data
// can be synced (whole_file_platform.h).
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

namespace kestrin {

class OutputFile {
  public:
    OutputFile() : stream_(&buffer_) {}
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file or cuts it to empty (append: keeps what it holds and
    // writes after it). text: "\n" becomes the platform's line end. False
    // and the system's reason on failure.
    bool open(const std::string& name, bool text, std::string& error, bool append = false);
    std::ostream& stream() { return stream_; }
    // Writes out what is buffered and has the system put it on the disk;
    // false (and the stream failed) when that did not succeed.
    bool sync();
    // Closes the file; false when what was buffered could not be written.
    bool close();

  private:
    // Hands every write straight to the FILE, which buffers on its own.
    class FileBuffer : public std::streambuf {
      public:
        std::FILE* file = nullptr;

      protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;
    };

    FileBuffer buffer_;
    std::ostream stream_;
};

}  // namespace kestrin
