// kestrin_decode: decodes a raw capture of the receiver's binary output into
// measurement records, one per line, as the decoder's log file holds them.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "stream_decoder.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr const char* usage = "usage: kestrin_decode [FILE | -]";

struct Options {
    std::string input = "-";  // "-": standard input
    bool help = false;
};

// Nothing when the arguments make no sense.
std::optional<Options> parse_args(int argc, char** argv) {
    Options o;
    bool have_input = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return std::nullopt;
        } else if (have_input) {
            return std::nullopt;
        } else {
            o.input = a;
            have_input = true;
        }
    }
    return o;
}

void error_line(const std::string& text) {
    std::fputs(("kestrin_decode: " + text + "\n").c_str(), stderr);
}

// Records leave in text mode, so the line end is the platform's, as in the log file.
void print_record(const std::string& record) {
    std::fwrite(record.data(), 1, record.size(), stdout);
    std::fputc('\n', stdout);
}

// Opens a named capture; on failure says why in error.
bool open_capture(const std::string& name, std::ifstream& in, std::string& error) {
    // argv is in the platform's narrow encoding, which path() expects.
    const std::filesystem::path path(name);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = name + ": is a directory";
        return false;
    }
    errno = 0;
    in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        const int cause = errno;
        error = name + ": cannot open" +
                (cause != 0 ? ": " + std::generic_category().message(cause) : std::string());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> opts = parse_args(argc, argv);
    if (!opts) {
        std::fputs((std::string(usage) + "\n").c_str(), stderr);
        return 2;
    }
    if (opts->help) {
        std::puts(usage);
        return 0;
    }

    kestrin::StreamDecoder decoder(print_record);
    bool read_ok = false;
    if (opts->input == "-") {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        read_ok = kestrin::decode_stream(std::cin, decoder);
    } else {
        std::ifstream in;
        std::string error;
        if (!open_capture(opts->input, in, error)) {
            error_line(error);
            return 1;
        }
        read_ok = kestrin::decode_stream(in, decoder);
    }
    if (!read_ok) {
        error_line((opts->input == "-" ? std::string("standard input") : opts->input) +
                   ": read error");
        return 1;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        error_line("cannot write standard output");
        return 1;
    }
    return 0;
}
