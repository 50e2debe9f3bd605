#pragma once
// A pseudo-terminal standing in for the serial cable of one UART: a program
// opens slave_path() like a serial port, the simulator plays the receiver on
// the master side. Only Unix systems have them; elsewhere create() fails with
// a reason.
#include <cstddef>
#include <string>

namespace kestrin::sim {

class PtyPair {
  public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Opens a new pair in raw mode; false and a reason on failure.
    bool create(std::string& error);
    const std::string& slave_path() const { return path_; }

    // Never blocks: the bytes taken, fewer than size when the line is full.
    std::size_t write_some(const char* data, std::size_t size);
    // Never blocks: appends what the program has written.
    void read_available(std::string& out);
    // A serial line keeps nothing for a port nobody has open: bytes that
    // pile up unread beyond keep_max are thrown away, so that a program
    // opening the port later does not first get minutes-old frames.
    void drop_unread(std::size_t keep_max);

  private:
    int master_ = -1;
    int slave_ = -1;  // held open so the pair survives programs closing it
    std::string path_;
};

}  // namespace kestrin::sim
