#pragma once
// The settings the simulated receiver holds, the settings report that shows
// them on UART 2, and the status sentences of UART 1.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kestrin_sim/frame_encoder.h"

namespace kestrin::sim {

struct ReceiverSettings {
    std::array<std::uint8_t, 4> serial = {'A', '0', '0', '1'};
    std::uint8_t model = 3;     // Flight Model
    std::uint8_t antenna = 1;   // bit 0 antenna fed, bit 1 LNA 2
    std::uint8_t message = 4;   // UART 2 message code 0..4
    std::uint16_t period = 1;   // s
    std::uint8_t mask1 = 0x38;  // UART 1: status sentences
    std::uint8_t mask2 = 0x09;  // UART 1: GGA and RMC
};

bool operator==(const ReceiverSettings& a, const ReceiverSettings& b);

constexpr std::uint16_t period_min = 1;
constexpr std::uint16_t period_max = 600;
constexpr std::uint8_t mask_max = 0x3F;

bool antenna_fed(const ReceiverSettings& s);

Frame settings_report(const ReceiverSettings& s);

// Status sentences: "GPRXI" what was set, "GPRXL" the settings, "GPRXE" what
// was wrong. The first mask's bits 3, 4 and 5 switch them on.
enum class StatusKind { info, settings, error };

struct StatusReply {
    StatusKind kind = StatusKind::info;
    std::string payload;  // printable ASCII without "$" and "*"
};

bool status_enabled(const ReceiverSettings& s, StatusKind kind);

// "$GPRXI,<payload>*hh" and CR LF.
std::string status_sentence(const StatusReply& reply);

// Summaries used in the status payloads: "Antenna: voltage ON, LNA 1",
// "UART1 masks: 3809", "UART2 message: 4, period: 1 s".
std::string antenna_summary(const ReceiverSettings& s);
std::string masks_summary(const ReceiverSettings& s);
std::string message_summary(const ReceiverSettings& s);

// The settings as GPRXL payloads: serial number and model, antenna, the
// sentence masks, the UART 2 message and period.
std::vector<StatusReply> settings_replies(const ReceiverSettings& s);

}  // namespace kestrin::sim
