#include "tools/kestrin_decode/pty_output.h"

namespace kestrin {

namespace {

// Unread bytes kept for a reader: about four seconds of sentences of the
// receiver's fastest output, so a reader that is slow for a moment loses
// nothing and one that is gone does not get minutes-old fixes later.
constexpr std::size_t unread_max = 4096;

}  // namespace

bool PtyOutput::open(std::string& error) {
#ifdef _WIN32
    error =
        "not available on Windows: pipe --nmea into a program that serves it (see "
        "docs/kestrin_decode.md)";
    return false;
#else
    return buffer_.pty.create(error);
#endif
}

bool PtyOutput::publish(const std::string& link_path, std::string& error, std::string& warning) {
    // The permissions first: a daemon that finds the link can open it.
    if (!buffer_.pty.serial_permissions(warning)) {
        warning = name() + ": " + warning;
    }
    return buffer_.pty.publish_link(link_path, error);
}

PtyOutput::PtyBuffer::int_type PtyOutput::PtyBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
}

std::streamsize PtyOutput::PtyBuffer::xsputn(const char* s, std::streamsize n) {
    std::string from_reader;
    pty.read_available(from_reader);
    pty.drop_unread(unread_max);
    // What does not fit is dropped, as on a line nobody reads: the stream
    // never fails for a missing reader.
    pty.write_some(s, static_cast<std::size_t>(n));
    return n;
}

}  // namespace kestrin
