#pragma once
// What the simulated receiver does with one line received on UART 1: the
// PSRXS commands RXRES, FACRES, ANT and MSG. A line with a bad checksum, an
// unknown command or a field out of range changes nothing and is answered
// with a GPRXE payload naming what was wrong; an accepted one is applied and
// answered with GPRXI (and, for the two resets, the GPRXL settings).
#include <string_view>
#include <vector>

#include "tools/kestrin_sim/receiver_state.h"

namespace kestrin::sim {

enum class CommandEffect {
    none,           // blank line or rejected command: nothing changed
    applied,        // ANT or MSG: settings changed
    restart,        // RXRES: the receiver restarts with its settings
    factory_reset,  // FACRES: start values restored, then restart
};

struct CommandResult {
    CommandEffect effect = CommandEffect::none;
    std::vector<StatusReply> replies;  // in the order they go out
};

// line: the bytes of one line as received, CR LF included or not.
// current: the receiver's settings, changed when the command is accepted.
// start: the values FACRES restores.
CommandResult handle_command(std::string_view line, ReceiverSettings& current,
                             const ReceiverSettings& start);

}  // namespace kestrin::sim
