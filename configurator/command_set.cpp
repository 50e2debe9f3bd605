#include "configurator/command_set.h"

#include <charconv>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "common/hex_text.h"
#include "common/nmea_checksum.h"

namespace kestrin {

namespace {

struct MaskBit {
    int CommandValues::*value;
    unsigned weight;
};

// Bits shown as labels in the window ("On $GPRXI" and the like) are always
// set: the configurator relies on the status sentences it listens to.
constexpr unsigned first_mask_always = 0x38;
constexpr MaskBit first_mask_bits[] = {
    {&CommandValues::gplsp, 0x01},
    {&CommandValues::gplsv, 0x02},
    {&CommandValues::gplss, 0x04},
};

constexpr unsigned second_mask_always = 0x08;  // $GPRMC
constexpr MaskBit second_mask_bits[] = {
    {&CommandValues::gpgga, 0x01}, {&CommandValues::gpgsa, 0x02}, {&CommandValues::gpgll, 0x04},
    {&CommandValues::gpvtg, 0x10}, {&CommandValues::gpgsv, 0x20},
};

template <std::size_t N>
unsigned mask_of(const CommandValues& v, unsigned always, const MaskBit (&bits)[N]) {
    unsigned mask = always;
    for (const MaskBit& bit : bits) {
        if (v.*bit.value == 1) {
            mask |= bit.weight;
        }
    }
    return mask;
}

std::string decimal(int value) {
    char buf[16];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string reset_receiver_sentence() {
    return add_nmea_chacksum("$PSRXS,RXRES*");
}

std::string factory_reset_sentence() {
    return add_nmea_chacksum("$PSRXS,FACRES*");
}

std::string antenna_sentence(const CommandValues& v) {
    return add_nmea_chacksum("$PSRXS,ANT," + decimal(v.antenna_feeding) + "," +
                             decimal(v.antenna_lna2) + "*");
}

std::string message_sentence(const CommandValues& v) {
    // The period goes out exactly as the field holds it: the clamp runs only
    // when the field loses focus, not on send.
    return add_nmea_chacksum(
        "$PSRXS,MSG," + hex_byte(static_cast<std::uint8_t>(first_sentence_mask(v))) +
        hex_byte(static_cast<std::uint8_t>(second_sentence_mask(v))) + "," + v.com2_period + "," +
        decimal(com2_message_code(v.com2_msg_select)) + "*");
}

unsigned first_sentence_mask(const CommandValues& v) {
    return mask_of(v, first_mask_always, first_mask_bits);
}

unsigned second_sentence_mask(const CommandValues& v) {
    return mask_of(v, second_mask_always, second_mask_bits);
}

int com2_message_code(const std::string& text) {
    for (std::size_t code = 0; code < std::size(com2_messages); ++code) {
        if (com2_messages[code] == text) {
            return static_cast<int>(code);
        }
    }
    return 0;
}

std::string com2_period_validate(const std::string& text) {
    std::string_view s = text;
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return text;
    }
    for (char c : s) {
        if (!is_digit(c)) {
            return text;
        }
    }
    // Compared by its digits, so a number of any length neither overflows
    // nor throws.
    const std::size_t first_nonzero = s.find_first_not_of('0');
    if (first_nonzero == std::string_view::npos || negative) {
        return "1";  // zero, or below zero
    }
    s.remove_prefix(first_nonzero);
    if (s.size() > 3 || (s.size() == 3 && s > "600")) {
        return "600";
    }
    return text;
}

}  // namespace kestrin
