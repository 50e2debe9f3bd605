#include "session.h"

#include <vector>

namespace kestrin {

Session::Session(OutputMode mode, std::ostream& out, std::ostream* raw, bool live)
    : out_(out),
      raw_(raw),
      live_(live),
      decoder_(mode, [this](const std::string& line) { write_line(line); }) {}

namespace {

// Lines are handed to the stream in blocks of this size: a stream buffer
// writes a long line (a JSON status frame is 1.5 kB) with a system call of its
// own, so line by line would cost a call per frame.
constexpr std::size_t out_block = 64 * 1024;

}  // namespace

void Session::write_line(const std::string& line) {
    pending_ += line;
    pending_ += '\n';
    if (live_ || pending_.size() >= out_block) {
        drain();
    }
}

void Session::drain() {
    out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
    if (live_) {
        out_.flush();
    }
}

bool Session::feed(const std::uint8_t* data, std::size_t size) {
    if (raw_ != nullptr) {
        raw_->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (live_) {
            raw_->flush();
        }
    }
    decoder_.feed(data, size);
    return !output_failed() && !raw_failed();
}

bool Session::finish() {
    drain();
    out_.flush();
    if (raw_ != nullptr) {
        raw_->flush();
    }
    return !output_failed() && !raw_failed();
}

PumpEnd pump(std::istream& in, Session& session) {
    std::vector<char> chunk(stream_chunk_size);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = in.gcount();
        if (got > 0 && !session.feed(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                                     static_cast<std::size_t>(got))) {
            return PumpEnd::write_error;
        }
    }
    return in.bad() ? PumpEnd::read_error : PumpEnd::end_of_input;
}

}  // namespace kestrin
