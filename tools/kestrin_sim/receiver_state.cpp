/*
 * Renders ReceiverSettings as the UART 2 report frame and as the text of the UART 1 status
 * sentences. settings_replies() gathers the payloads, status_enabled() tests the first mask for a
 * kind, and status_sentence() wraps a payload; the last two share one table that ties each kind to
 * its address and mask bit.
 */
#include "tools/kestrin_sim/receiver_state.h"

#include "common/hex_text.h"
#include "common/nmea_checksum.h"
#include "decoder/message_set.h"
#include "decoder/number_text.h"

namespace kestrin::sim {

namespace {

struct StatusEntry {
    StatusKind kind;
    const char* address;
    std::uint8_t mask1_bit;
};

constexpr StatusEntry status_table[] = {
    {StatusKind::info, "GPRXI", 0x08},
    {StatusKind::settings, "GPRXL", 0x10},
    {StatusKind::error, "GPRXE", 0x20},
};

const StatusEntry& entry(StatusKind kind) {
    // A kind without a row falls back to the info entry, so a new StatusKind needs its own row to
    // get its own address and mask bit.
    for (const StatusEntry& e : status_table) {
        if (e.kind == kind) {
            return e;
        }
    }
    return status_table[0];
}

}  // namespace

bool operator==(const ReceiverSettings& a, const ReceiverSettings& b) {
    // Compares all seven fields; a field added to ReceiverSettings must be added here too, or a
    // change in it goes unnoticed.
    return a.serial == b.serial && a.model == b.model && a.antenna == b.antenna &&
           a.message == b.message && a.period == b.period && a.mask1 == b.mask1 &&
           a.mask2 == b.mask2;
}

bool antenna_fed(const ReceiverSettings& s) {
    return (s.antenna & 0x01) != 0;
}

Frame settings_report(const ReceiverSettings& s) {
    // The encoder takes the antenna last, not in the order of the struct.
    return encode_settings_report(s.serial, s.model, s.message, s.period, s.antenna);
}

bool status_enabled(const ReceiverSettings& s, StatusKind kind) {
    return (s.mask1 & entry(kind).mask1_bit) != 0;
}

std::string status_sentence(const StatusReply& reply) {
    return add_nmea_chacksum("$" + std::string(entry(reply.kind).address) + "," + reply.payload +
                             "*");
}

std::string antenna_summary(const ReceiverSettings& s) {
    // Bit 1 picks the LNA independently of the feed in bit 0: antenna 2 reads "voltage OFF, LNA
    // 2".
    return std::string("Antenna: voltage ") + (antenna_fed(s) ? "ON" : "OFF") + ", LNA " +
           ((s.antenna & 0x02) != 0 ? "2" : "1");
}

std::string masks_summary(const ReceiverSettings& s) {
    return "UART1 masks: " + hex_byte(s.mask1) + hex_byte(s.mask2);
}

std::string message_summary(const ReceiverSettings& s) {
    return "UART2 message: " + whole(s.message) + ", period: " + whole(s.period) + " s";
}

std::vector<StatusReply> settings_replies(const ReceiverSettings& s) {
    // The serial is four bytes without a terminating zero, hence the iterator range.
    const std::string serial(s.serial.begin(), s.serial.end());
    std::string model = "Model: " + whole(s.model);
    if (!model_name(s.model).empty()) {
        model += " " + model_name(s.model);
    }
    // Built here rather than with message_summary(), because the name goes between code and
    // period.
    std::string message = "UART2 message: " + whole(s.message);
    if (!com2_message_name(s.message).empty()) {
        message += " " + com2_message_name(s.message);
    }
    message += ", period: " + whole(s.period) + " s";
    return {
        {StatusKind::settings, "Serial number: " + serial + ", " + model},
        {StatusKind::settings, antenna_summary(s)},
        {StatusKind::settings, masks_summary(s)},
        {StatusKind::settings, message},
    };
}

}  // namespace kestrin::sim
