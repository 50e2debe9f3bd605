/*
 * Puts a std::ostream in front of a C FILE. The stream buffer sets up no put area, so single
 * characters reach overflow and runs reach xsputn, and both go straight into the FILE's own
 * buffer. A failed write marks the stream bad, and sync and close report that earlier failure
 * along with their own.
 */
#include "common/output_file.h"

#include <cerrno>
#include <system_error>

#include "common/unicode_io.h"
#include "common/whole_file_platform.h"

namespace kestrin {

OutputFile::~OutputFile() {
    if (buffer_.file != nullptr) {
        std::fclose(buffer_.file);
    }
}

bool OutputFile::open(const std::string& name, bool text, std::string& error, bool append) {
    // A leftover errno would be reported as this failure's reason; one still zero afterwards gives
    // "cannot open".
    errno = 0;
    buffer_.file = open_file(name, append ? (text ? "a" : "ab") : (text ? "w" : "wb"));
    if (buffer_.file == nullptr) {
        const int cause = errno;
        error = cause != 0 ? std::generic_category().message(cause) : std::string("cannot open");
        return false;
    }
    return true;
}

bool OutputFile::sync() {
    if (buffer_.file == nullptr || !stream_) {
        return static_cast<bool>(stream_);
    }
    if (!flush_to_disk(buffer_.file)) {
        stream_.setstate(std::ios::badbit);
        return false;
    }
    return true;
}

bool OutputFile::close() {
    if (buffer_.file == nullptr) {
        return static_cast<bool>(stream_);
    }
    const bool closed = std::fclose(buffer_.file) == 0;
    // Cleared even when fclose failed: the FILE is gone either way, and the destructor would close
    // it again.
    buffer_.file = nullptr;
    if (!closed) {
        stream_.setstate(std::ios::badbit);
    }
    return closed && static_cast<bool>(stream_);
}

OutputFile::FileBuffer::int_type OutputFile::FileBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    return std::fputc(traits_type::to_char_type(c), file) == EOF ? traits_type::eof() : c;
}

std::streamsize OutputFile::FileBuffer::xsputn(const char* s, std::streamsize n) {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), file));
}

int OutputFile::FileBuffer::sync() {
    return std::fflush(file) == 0 ? 0 : -1;
}

}  // namespace kestrin
