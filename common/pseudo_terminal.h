#pragma once
// A pseudo-terminal standing in for a serial cable: a program opens
// slave_path() like a serial port, and whoever holds the pair plays the
// device on the master side (the simulator's UARTs, the tests' devices).
// Only Unix systems have them; elsewhere create() fails with a reason.
#include <cstddef>
#include <string>

namespace kestrin {

class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens a new pair in raw mode; false and a reason on failure.
    bool create(std::string& error);
    const std::string& slave_path() const { return path_; }
    // True from create() until hang_up().
    bool is_open() const { return master_ >= 0; }
    // The master side (non-blocking), for a caller that waits on it; -1 when
    // not open.
    int master_fd() const { return master_; }

    // Never blocks: the bytes taken, fewer than size when the line is full
    // or the master is closed.
    std::size_t write_some(const char* data, std::size_t size);
    // Never blocks: appends what the program has written.
    void read_available(std::string& out);
    // A serial line keeps nothing for a port nobody has open: bytes that
    // pile up unread beyond keep_max are thrown away, so that a program
    // opening the port later does not first get minutes-old frames.
    void drop_unread(std::size_t keep_max);
    // Closes the master side: to the program on the slave the device is gone.
    void hang_up();

    // Gives the slave a serial device's permissions, group dialout and mode
    // 0660, so that a daemon that runs as a user of that group (gpsd, once
    // it has dropped root) can open it. False and why when a step failed.
    bool serial_permissions(std::string& error);
    // Makes link_path a symbolic link to the slave, a name that stays the
    // same from run to run. An existing link is replaced only when it points
    // to a pseudo-terminal (one an earlier run left behind); anything else
    // there is refused. False and why on failure.
    bool publish_link(const std::string& link_path, std::string& error);
    // Removes the link, if it still points to this pseudo-terminal; also
    // done on destruction.
    void remove_link();

  private:
    int master_ = -1;
    int slave_ = -1;  // held open so the pair survives programs closing it
    std::string path_;
    std::string link_;  // the published link, or empty
};

}  // namespace kestrin
