/*
 * Stands in for the pair on systems without pseudo-terminals. create() fails with advice on other
 * port options, and since nothing here sets master_, is_open() stays false and the slave path
 * stays empty.
 */
#include "common/pseudo_terminal.h"

namespace kestrin {

PseudoTerminal::~PseudoTerminal() = default;

bool PseudoTerminal::create(std::string& error) {
    error =
        "--pty is not available on this system: use --binary PORT and --nmea PORT with a "
        "virtual null-modem pair (com0com)";
    return false;
}

std::size_t PseudoTerminal::write_some(const char*, std::size_t) {
    // Zero bytes taken, the same answer as for a closed master.
    return 0;
}

void PseudoTerminal::read_available(std::string&) {}

void PseudoTerminal::drop_unread(std::size_t) {}

void PseudoTerminal::hang_up() {}

bool PseudoTerminal::serial_permissions(std::string& error) {
    error = "pseudo-terminals are not available on this system";
    return false;
}

bool PseudoTerminal::publish_link(const std::string&, std::string& error) {
    error = "pseudo-terminals are not available on this system";
    return false;
}

void PseudoTerminal::remove_link() {}

}  // namespace kestrin
