// Any text in the period field and the message list, any values in the
// antenna and sentence fields: validation on focus loss and the four
// command sentences.
//
// Beyond "no crash": validation gives the text itself, "1" or "600" and is
// idempotent, short digit strings are checked against their value; every
// sentence is completed with CR LF and accepted by the listener's own test
// unless the typed period carries a "*" of its own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/nmea_checksum.h"
#include "configurator/command_set.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using kestrin_fuzz::require;

constexpr std::string_view message_texts[] = {"Non", "LLH_POS", "ECEF_POS", "ECEF_POS_VELOCITY",
                                              "ECEF_POS_VELOCITY_STATUS"};

void check_period(const std::string& typed) {
    const std::string checked = kestrin::com2_period_validate(typed);
    require(checked == typed || checked == "1" || checked == "600",
            "validation keeps the text or clamps it", typed);
    require(kestrin::com2_period_validate(checked) == checked, "validation is idempotent", typed);
    if (!typed.empty() && typed.size() <= 3 &&
        typed.find_first_not_of("0123456789") == std::string::npos) {
        const int value = std::stoi(typed);
        const std::string expected = value < 1 ? "1" : value > 600 ? "600" : typed;
        require(checked == expected, "a short number is clamped by its value", typed);
    }
}

void check_sentence(const std::string& s, std::string_view start, bool checksum_holds) {
    require(s.compare(0, start.size(), start) == 0, "sentence starts with its address", s);
    require(s.size() >= 5 && s.compare(s.size() - 2, 2, "\r\n") == 0, "sentence ends in CR LF", s);
    if (checksum_holds) {
        require(kestrin::chack_nmea(s), "sentence is accepted by the checksum test", s);
    }
}

int take_int(const std::uint8_t*& data, std::size_t& size) {
    std::uint32_t raw = 0;
    const std::size_t n = size < sizeof raw ? size : sizeof raw;
    std::memcpy(&raw, data, n);
    data += n;
    size -= n;
    return static_cast<int>(static_cast<std::int32_t>(raw));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

// Layout: two 4-byte antenna values, one byte of sentence bits, then the
// period text and the message text separated by a NUL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrin::CommandValues v;
    v.antenna_feeding = take_int(data, size);
    v.antenna_lna2 = take_int(data, size);
    unsigned bits = 0xFF;
    if (size > 0) {
        bits = *data++;
        --size;
    }
    int* const boxes[] = {&v.gplsp, &v.gplsv, &v.gplss, &v.gpgga,
                          &v.gpgsa, &v.gpgll, &v.gpvtg, &v.gpgsv};
    for (int* box : boxes) {
        *box = static_cast<int>(bits & 1u);
        bits >>= 1;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = text.find('\0');
    v.com2_period = std::string(text.substr(0, nul));
    v.com2_msg_select = nul == std::string_view::npos ? "" : std::string(text.substr(nul + 1));

    check_period(v.com2_period);

    const int code = kestrin::com2_message_code(v.com2_msg_select);
    require(code >= 0 && code <= 4, "message code is one of the five");
    require(code == 0 || message_texts[code] == v.com2_msg_select, "only exact names map");

    const unsigned first = kestrin::first_sentence_mask(v);
    const unsigned second = kestrin::second_sentence_mask(v);
    require((first & 0x38u) == 0x38u && first <= 0x3Fu, "first mask keeps the status bits");
    require((second & 0x08u) == 0x08u && second <= 0x3Fu, "second mask keeps $GPRMC");

    check_sentence(kestrin::message_sentence(v), "$PSRXS,MSG,",
                   v.com2_period.find('*') == std::string::npos);
    check_sentence(kestrin::antenna_sentence(v), "$PSRXS,ANT,", true);
    check_sentence(kestrin::reset_receiver_sentence(), "$PSRXS,RXRES*", true);
    check_sentence(kestrin::factory_reset_sentence(), "$PSRXS,FACRES*", true);
    return 0;
}
