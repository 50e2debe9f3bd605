#include "report_input.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace kestrin::report {

namespace {

constexpr std::size_t chunk_size = 1 << 16;

// Reads in chunk by chunk into reader, the first chunk already in buf.
template <typename Reader>
bool pump(std::istream& in, std::vector<std::uint8_t>& buf, std::size_t have, Reader& reader) {
    for (;;) {
        reader.feed(buf.data(), have);
        if (!in) {
            return !in.bad();
        }
        in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
        have = static_cast<std::size_t>(in.gcount());
    }
}

}  // namespace

LoadEnd load_run(std::istream& in, RunData& run, std::string& error) {
    std::vector<std::uint8_t> buf(chunk_size);
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    const auto have = static_cast<std::size_t>(in.gcount());
    if (in.bad()) {
        error = "read error";
        return LoadEnd::read_error;
    }
    if (have == 0) {
        error = "is empty";
        return LoadEnd::empty;
    }
    if (looks_like_log(buf.data(), std::min<std::size_t>(have, 4096))) {
        LogReader reader;
        if (!pump(in, buf, have, reader)) {
            error = "read error";
            return LoadEnd::read_error;
        }
        run = reader.finish();
        if (run.lines == 0) {
            error = "holds only blank lines";
            return LoadEnd::empty;
        }
        if (run.positions.empty()) {
            error = "is neither a capture nor a measurement log: no line is a record (line " +
                    std::to_string(run.broken.front().line) + ": " + run.broken.front().reason +
                    ")";
            return LoadEnd::not_recognised;
        }
        return LoadEnd::ok;
    }
    CaptureReader reader;
    if (!pump(in, buf, have, reader)) {
        error = "read error";
        return LoadEnd::read_error;
    }
    run = reader.finish();
    // Frames of unknown length pass their CRC by chance in random bytes too.
    const auto& good = run.stats.good;
    if (std::all_of(good.begin(),
                    good.begin() + static_cast<std::ptrdiff_t>(std::size(frame_kinds)),
                    [](std::uint64_t n) { return n == 0; })) {
        error = "is neither a capture nor a measurement log: no good frame in " +
                std::to_string(run.input_bytes) + " bytes";
        return LoadEnd::not_recognised;
    }
    return LoadEnd::ok;
}

}  // namespace kestrin::report
