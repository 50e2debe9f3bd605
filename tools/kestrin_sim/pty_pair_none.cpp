/*
 * Implements PtyPair for systems without pseudo-terminals: create() refuses and names the
 * alternative, and the transfer calls do nothing, with write_some() reporting zero bytes taken.
 */
#include "pty_pair.h"

namespace kestrin::sim {

PtyPair::~PtyPair() = default;

bool PtyPair::create(std::string& error) {
    error =
        "--pty is not available on this system: use --binary PORT and --nmea PORT with a "
        "virtual null-modem pair (com0com)";
    return false;
}

std::size_t PtyPair::write_some(const char*, std::size_t) {
    return 0;
}

void PtyPair::read_available(std::string&) {}

void PtyPair::drop_unread(std::size_t) {}

}  // namespace kestrin::sim
