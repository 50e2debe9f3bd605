#pragma once
// The receiver's four command sentences (address PSRXS), composed from the
// configurator window's values, and the UART 2 period validator.
#include <string>
#include <string_view>

namespace kestrin {

// The UART 2 message list of the window, in code order (0 none .. 4); the
// codes are the decoder's settings-report codes.
constexpr std::string_view com2_messages[] = {
    "Non", "LLH_POS", "ECEF_POS", "ECEF_POS_VELOCITY", "ECEF_POS_VELOCITY_STATUS",
};

// The window's values the commands read; defaults are the window's.
struct CommandValues {
    int antenna_feeding = 1;
    int antenna_lna2 = 1;
    int gplsp = 1, gplsv = 1, gplss = 1;                        // first sentence mask
    int gpgga = 1, gpgsa = 1, gpgll = 1, gpvtg = 1, gpgsv = 1;  // second sentence mask
    std::string com2_period = "1";                              // sent as typed
    std::string com2_msg_select = "Non";
};

// Completed sentences, checksum and CR LF included (UTF-8 bytes).
std::string reset_receiver_sentence();                 // $PSRXS,RXRES*38
std::string factory_reset_sentence();                  // $PSRXS,FACRES*76
std::string antenna_sentence(const CommandValues& v);  // $PSRXS,ANT,1,1*2D
std::string message_sentence(const CommandValues& v);  // $PSRXS,MSG,3F3F,1,0*02

unsigned first_sentence_mask(const CommandValues& v);   // 0x38..0x3F
unsigned second_sentence_mask(const CommandValues& v);  // 0x08..0x3F
// Code of a message list text, exact and case-sensitive; 0 for any other text.
int com2_message_code(const std::string& text);

// The period field's text after validation on focus loss: a whole decimal
// number (surrounding blanks and a sign allowed) below 1 becomes "1", above
// 600 becomes "600"; anything else is returned as typed.
std::string com2_period_validate(const std::string& text);

}  // namespace kestrin
