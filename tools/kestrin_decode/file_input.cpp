/*
 * Moves bytes from an input file into a Session until the input ends, a read or write fails, or a
 * stop is requested. read_input brackets the loop in pump with the catching and releasing of stop
 * signals, so all of pump's returns share one way out.
 */
#include "tools/kestrin_decode/file_input.h"

#include <cstdint>
#include <vector>

#include "common/stop_signal.h"

namespace kestrin {

namespace {

// How long one read waits for a silent live input before the loop looks at
// Ctrl-C and the disk sync again.
constexpr int wait_ms = 100;

FileEnd pump(InputFile& in, Session& session, std::string& error) {
    std::vector<char> chunk(stream_chunk_size);
    for (;;) {
        std::size_t got = 0;
        switch (in.read(chunk.data(), chunk.size(), wait_ms, got, error)) {
            case InputFile::Read::data:
                if (!session.feed(reinterpret_cast<const std::uint8_t*>(chunk.data()), got)) {
                    return FileEnd::write_error;
                }
                break;
            // This break leaves only the switch, so a silent input still reaches the sync and stop
            // checks below.
            case InputFile::Read::nothing_yet:
                break;
            case InputFile::Read::end:
                return FileEnd::end_of_input;
            case InputFile::Read::error:
                return FileEnd::read_error;
        }
        if (!session.keep_synced()) {
            return FileEnd::write_error;
        }
        if (stop_requested()) {
            return FileEnd::stopped;
        }
    }
}

}  // namespace

FileEnd read_input(InputFile& in, Session& session, std::string& error) {
    catch_stop_signals();
    const FileEnd end = pump(in, session, error);
    release_stop_signals();
    return end;
}

}  // namespace kestrin
