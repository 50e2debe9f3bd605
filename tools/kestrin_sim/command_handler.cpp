/*
 * Takes one received line, checks it and turns it into a change of the receiver's settings, an
 * effect and status replies. handle_command tests checksum, address, command name and field count
 * in that order, then calls the handler from the commands table. Handlers check their own field
 * values and write the settings after the last check, so a refused command leaves them unchanged.
 * Fields are views into the received line, which must stay alive during the call.
 */
#include "tools/kestrin_sim/command_handler.h"

#include <charconv>
#include <optional>
#include <string>

#include "common/nmea_checksum.h"

namespace kestrin::sim {

namespace {

using Fields = std::vector<std::string_view>;

constexpr std::size_t echo_max = 16;

// Received text as it may stand in a status payload: printable ASCII only,
// and no "$" or "*", which would break the sentence.
std::string echo(std::string_view text) {
    // Bytes outside the printable range become question marks, and text past 16 characters is cut:
    // 20 letters come back as the first 16 and three dots.
    std::string out;
    for (char c : text.substr(0, echo_max)) {
        const bool printable = c >= 0x20 && c <= 0x7E && c != '$' && c != '*';
        out += printable ? c : '?';
    }
    if (text.size() > echo_max) {
        out += "...";
    }
    return out;
}

CommandResult rejected(std::string payload) {
    return {CommandEffect::none, {{StatusKind::error, std::move(payload)}}};
}

CommandResult out_of_range(const char* field, std::string_view text) {
    return rejected(std::string("Out of range: ") + field + " \"" + echo(text) + "\"");
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// A whole decimal number, blanks around it and a sign allowed (the forms
// the configurator's period field lets through).
std::optional<long long> whole_number(std::string_view text) {
    text = trim(text);
    // from_chars takes a minus sign but no plus, so the plus is removed by hand; the second test
    // keeps +-5 from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    long long v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end pointer must reach the end of the text, so 12a fails although 12 was read; numbers
    // too big for long long fail through ec.
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> hex_byte(std::string_view two) {
    const auto hi = hex_digit(two[0]);
    const auto lo = hex_digit(two[1]);
    if (!hi || !lo) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*hi * 16 + *lo);
}

std::optional<bool> flag(std::string_view text) {
    if (text == "0" || text == "1") {
        return text == "1";
    }
    return std::nullopt;
}

// Lists the settings as they stand at the call, so a handler that changes them must do so first,
// as factory_reset does.
CommandResult with_settings(StatusReply first, const ReceiverSettings& s, CommandEffect effect) {
    CommandResult r{effect, {std::move(first)}};
    for (StatusReply& line : settings_replies(s)) {
        r.replies.push_back(std::move(line));
    }
    return r;
}

CommandResult receiver_reset(const Fields&, ReceiverSettings& s, const ReceiverSettings&) {
    return with_settings({StatusKind::info, "Receiver reset"}, s, CommandEffect::restart);
}

CommandResult factory_reset(const Fields&, ReceiverSettings& s, const ReceiverSettings& start) {
    s = start;
    return with_settings({StatusKind::info, "Factory reset"}, s, CommandEffect::factory_reset);
}

CommandResult antenna(const Fields& f, ReceiverSettings& s, const ReceiverSettings&) {
    const auto fed = flag(f[0]);
    if (!fed) {
        return out_of_range("antenna feeding", f[0]);
    }
    const auto lna2 = flag(f[1]);
    if (!lna2) {
        return out_of_range("LNA 2", f[1]);
    }
    // Bit 0 is the feeding, bit 1 is LNA 2: fields 0,1 give 0x02 and 1,1 give 0x03.
    s.antenna = static_cast<std::uint8_t>((*fed ? 0x01 : 0) | (*lna2 ? 0x02 : 0));
    return {CommandEffect::applied, {{StatusKind::info, antenna_summary(s)}}};
}

CommandResult message(const Fields& f, ReceiverSettings& s, const ReceiverSettings&) {
    std::optional<std::uint8_t> mask1;
    std::optional<std::uint8_t> mask2;
    // Exactly four hex digits, two per mask: 0F03 splits into 0x0F and 0x03. Any other length
    // leaves both masks empty and ends in the same refusal as a bad digit.
    if (f[0].size() == 4) {
        mask1 = hex_byte(f[0].substr(0, 2));
        mask2 = hex_byte(f[0].substr(2, 2));
    }
    if (!mask1 || !mask2 || *mask1 > mask_max || *mask2 > mask_max) {
        return out_of_range("masks", f[0]);
    }
    const auto period = whole_number(f[1]);
    if (!period || *period < period_min || *period > period_max) {
        return out_of_range("period", f[1]);
    }
    const auto code = whole_number(f[2]);
    if (!code || *code < 0 || *code > 4) {
        return out_of_range("message", f[2]);
    }
    s.mask1 = *mask1;
    s.mask2 = *mask2;
    s.period = static_cast<std::uint16_t>(*period);
    s.message = static_cast<std::uint8_t>(*code);
    return {CommandEffect::applied,
            {{StatusKind::info, masks_summary(s) + ", " + message_summary(s)}}};
}

// The handlers index their fields without a size test; they rely on the count held here, which is
// checked before the call.
struct CommandSpec {
    std::string_view name;
    std::size_t fields;  // after the command name
    CommandResult (*run)(const Fields&, ReceiverSettings&, const ReceiverSettings&);
};

constexpr CommandSpec commands[] = {
    {"RXRES", 0, receiver_reset},
    {"FACRES", 0, factory_reset},
    {"ANT", 2, antenna},
    {"MSG", 3, message},
};

constexpr std::string_view address = "PSRXS";

// n commas give n + 1 fields, empty ones included, so the result has at least one element. At the
// last field comma is npos and substr takes the rest.
Fields split(std::string_view body) {
    Fields out;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = body.find(',', from);
        out.push_back(body.substr(from, comma - from));
        if (comma == std::string_view::npos) {
            return out;
        }
        from = comma + 1;
    }
}

bool blank(std::string_view line) {
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

CommandResult handle_command(std::string_view line, ReceiverSettings& current,
                             const ReceiverSettings& start) {
    // Tested before the checksum, so that an empty line draws no error reply.
    if (blank(line)) {
        return {};
    }
    if (!chack_nmea(line)) {
        return rejected("Bad checksum");
    }
    // chack_nmea has found a "*"; the body runs from after the first "$"
    // (or from the line's start) up to it.
    const std::size_t dollar = line.find('$');
    const std::size_t from = dollar == std::string_view::npos ? 0 : dollar + 1;
    const std::size_t star = line.find('*');
    // A star ahead of the dollar gives an empty body instead of a wrapped-around length; split
    // then yields one empty field, which fails the address test.
    const Fields f = split(line.substr(from, star > from ? star - from : 0));
    if (f[0] != address) {
        return rejected("Unknown command: " + echo(f[0]));
    }
    if (f.size() < 2) {
        return rejected("Unknown command: " + echo(f[0]));
    }
    for (const CommandSpec& c : commands) {
        if (f[1] != c.name) {
            continue;
        }
        // The size is at least 2 here, so the subtraction cannot wrap. PSRXS,ANT,1 leaves one
        // field where two are expected; a trailing comma counts as an extra empty field.
        if (f.size() - 2 != c.fields) {
            return rejected(std::string(c.name) + ": " + std::to_string(c.fields) +
                            " fields expected, " + std::to_string(f.size() - 2) + " received");
        }
        return c.run(Fields(f.begin() + 2, f.end()), current, start);
    }
    return rejected("Unknown command: " + echo(f[1]));
}

}  // namespace kestrin::sim
