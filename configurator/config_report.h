#pragma once
// What a tool that sends commands (kestrin_config, kestrin_ttff) makes of
// the lines it reads, and what it prints: the receiver's answer to a
// command, the listen lines with the host's UTC time, and the exit statuses
// a test procedure checks. Plain text or one JSON object per line; every
// line carries outside text made safe to print.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "configurator/answer_scan.h"
#include "configurator/status_listener.h"

namespace kestrin {

enum ExitStatus : int {
    exit_ok = 0,         // accepted, sent (--no-wait), or listen ended
    exit_failed = 1,     // the port cannot be opened or was lost, a file failed
    exit_usage = 2,      // bad command line
    exit_rejected = 3,   // the receiver answered $GPRXE
    exit_no_answer = 4,  // no $GPRXI or $GPRXE in time
};

// "2026-12-16T07:30:01.123Z" for milliseconds since 1970-01-01 UTC.
std::string iso8601_utc(std::int64_t unix_ms);

// The sentence as sent, without its CR LF: "sent: $PSRXS,RXRES*38".
std::string sent_line(std::string_view sentence);
// "answer: <payload>" for an accepted command.
std::string answer_line(const Answer& answer);
// The one JSON line of a command. result: "accepted", "rejected",
// "no answer", "sent" or "not sent"; answer only for the first two, byte for
// byte (as ISO 8859-1 characters when it is not UTF-8).
std::string command_json(std::string_view sentence, std::string_view result,
                         const std::optional<Answer>& answer);

// The listen line for one line read at time (ISO 8601), or nothing when it
// is not shown: status sentences always, with the window's "Error: " mark
// on $GPRXE and their payload byte for byte (escaped, or ISO 8859-1 in
// JSON, when it is not UTF-8); every other line only with all_lines, as the
// window echoes it.
std::optional<std::string> listen_line(const StatusLine& line, std::string_view time,
                                       bool all_lines, bool json);

}  // namespace kestrin
