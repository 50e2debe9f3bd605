#include "session.h"

#include <vector>

namespace kestrin {

Session::Session(OutputMode mode, std::ostream& out, std::ostream* raw, bool live)
    : out_(out),
      raw_(raw),
      live_(live),
      decoder_(mode, [this](const std::string& line) { write_line(line); }) {}

void Session::write_line(const std::string& line) {
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    out_.put('\n');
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
