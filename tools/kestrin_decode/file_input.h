#pragma once
// Reading a capture file or standard input into a session: each read takes
// what has arrived, so a pipe or FIFO fed by a live source is decoded as it
// comes; Ctrl-C (SIGINT or SIGTERM) ends the run after what has arrived is
// written out.
#include <cstddef>
#include <string>

#include "common/platform_file.h"
#include "tools/kestrin_decode/session.h"

namespace kestrin {

// Size of each read: memory stays constant whatever the input's size.
constexpr std::size_t stream_chunk_size = 64 * 1024;

enum class FileEnd { end_of_input, stopped, read_error, write_error };

// error says why on FileEnd::read_error.
FileEnd read_input(InputFile& in, Session& session, std::string& error);

}  // namespace kestrin
