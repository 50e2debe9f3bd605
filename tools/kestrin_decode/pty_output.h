#pragma once
// --nmea-pty: the sentences written to a new pseudo-terminal, which gpsd (or
// any program that reads NMEA from a serial device) opens by its name. Like a
// serial line, it never holds the decoder up: what nobody reads is dropped
// once a few kilobytes have piled up, and a reader that writes to the device
// (gpsd probing it) has its bytes taken and thrown away. Unix only: on
// Windows open() says it is not available.
#include <ostream>
#include <streambuf>
#include <string>

#include "common/pseudo_terminal.h"

namespace kestrin {

class PtyOutput {
  public:
    PtyOutput() : stream_(&buffer_) {}
    // Creates the pseudo-terminal; false and why on failure.
    bool open(std::string& error);
    // --nmea-pty PATH: gives the pseudo-terminal a serial device's
    // permissions (a failure there is only a warning: the owner can still
    // use it), then makes PATH a link to it. False and why when the link
    // could not be made.
    bool publish(const std::string& link_path, std::string& error, std::string& warning);
    const std::string& name() const { return buffer_.pty.slave_path(); }
    std::ostream& stream() { return stream_; }

  private:
    class PtyBuffer : public std::streambuf {
      public:
        PseudoTerminal pty;

      protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
    };

    PtyBuffer buffer_;
    std::ostream stream_;
};

}  // namespace kestrin
