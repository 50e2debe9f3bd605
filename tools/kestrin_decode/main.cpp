// kestrin_decode: decodes the receiver's binary output, from a capture file,
// standard input or a serial port, into measurement records (as the decoder's
// log file holds them) or JSON lines; can keep a raw copy of what it received
// and count what the frame reader dropped.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "frame_stats.h"
#include "number_text.h"
#include "options.h"
#include "session.h"

#ifdef KESTRIN_DECODE_PORT
#include "port_input.h"
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using kestrin::Options;

void error_line(const std::string& text) {
    std::fputs(("kestrin_decode: " + text + "\n").c_str(), stderr);
}

std::string open_failure(const std::string& name, int cause) {
    return name + ": cannot open" +
           (cause != 0 ? ": " + std::generic_category().message(cause) : std::string());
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
        error = open_failure(name, errno);
        return false;
    }
    return true;
}

bool open_for_writing(const std::string& name, std::ios::openmode mode, std::ofstream& out,
                      std::string& error) {
    errno = 0;
    out.open(std::filesystem::path(name), mode | std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        error = open_failure(name, errno);
        return false;
    }
    return true;
}

std::string write_failure(const Options& o, const kestrin::Session& session) {
    if (session.raw_failed()) {
        return o.raw + ": write failed";
    }
    return (o.output.empty() ? std::string("standard output") : o.output) + ": write failed";
}

void print_stats(const kestrin::Session& session) {
    const kestrin::StreamDecoder& d = session.decoder();
    for (const std::string& line :
         kestrin::stats_lines(d.stats(), kestrin::unfinished_bytes(d.state()))) {
        std::fputs((line + "\n").c_str(), stderr);
    }
}

// Reads the capture file or standard input to its end. Returns the exit status.
int decode_file(const Options& o, kestrin::Session& session) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (o.input == "-") {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
    } else {
        std::string error;
        if (!open_capture(o.input, file, error)) {
            error_line(error);
            return 1;
        }
        in = &file;
    }
    switch (kestrin::pump(*in, session)) {
        case kestrin::PumpEnd::read_error:
            error_line((o.input == "-" ? std::string("standard input") : o.input) + ": read error");
            return 1;
        case kestrin::PumpEnd::write_error:
            error_line(write_failure(o, session));
            return 1;
        case kestrin::PumpEnd::end_of_input:
            break;
    }
    return 0;
}

int decode_port(const Options& o, kestrin::Session& session) {
#ifdef KESTRIN_DECODE_PORT
    std::string error;
    const auto started = [&o] {
        const std::string until =
            o.duration_s > 0 ? "for " + kestrin::shortest(o.duration_s) + " s or until Ctrl-C"
                             : "until Ctrl-C";
        error_line("reading " + o.port + " at 9600 baud " + until);
    };
    switch (kestrin::read_port(o.port, o.duration_s, session, error, started)) {
        case kestrin::PortEnd::cannot_open:
        case kestrin::PortEnd::lost:
            error_line(error);
            return 1;
        case kestrin::PortEnd::write_error:
            error_line(write_failure(o, session));
            return 1;
        case kestrin::PortEnd::stopped:
            break;
    }
    return 0;
#else
    (void)session;
    error_line(o.port + ": this build reads files only (built without Qt SerialPort)");
    return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> opts =
        kestrin::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!opts) {
        std::fputs((std::string(kestrin::usage_line) + "\n").c_str(), stderr);
        return 2;
    }
    const Options& o = *opts;
    if (o.help) {
        std::fputs(kestrin::help_text, stdout);
        return 0;
    }

    std::string error;
    std::ofstream out_file;
    if (!o.output.empty() && !open_for_writing(o.output, std::ios::openmode{}, out_file, error)) {
        error_line(error);
        return 1;
    }
    std::ofstream raw_file;
    if (!o.raw.empty() && !open_for_writing(o.raw, std::ios::binary, raw_file, error)) {
        error_line(error);
        return 1;
    }
    // Standard output gets its own buffer; records leave in text mode, so
    // the line end is the platform's, as in the log file.
    std::ios::sync_with_stdio(false);
    std::ostream& out = o.output.empty() ? std::cout : out_file;
    const bool live = !o.port.empty();
    kestrin::Session session(o.mode, out, o.raw.empty() ? nullptr : &raw_file, live);

    int status = live ? decode_port(o, session) : decode_file(o, session);
    if (!session.finish() && status == 0) {
        error_line(write_failure(o, session));
        status = 1;
    }
    if (o.stats) {
        print_stats(session);
    }
    return status;
}
