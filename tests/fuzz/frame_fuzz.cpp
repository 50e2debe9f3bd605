// Any bytes through the frame reader, every good frame through msg_dec, every
// position frame into a measurement record written to an open log.
//
// Beyond "no crash": the CRC-8 equals the bit-by-bit register over any
// bytes; a delivered frame is as long as its length byte says and carries a
// matching CRC; the buffer never grows past 255 bytes; each record is the
// right number of plain decimal numbers with '.' as the point (a decimal
// comma would add fields), without NUL; display texts are valid UTF-8
// without NUL. The process runs under a decimal-comma locale when the
// machine has one, so locale-dependent formatting would show up.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>
#include <string_view>

#include "configurator/status_listener.h"
#include "decoder/crc8.h"
#include "decoder/decoder_display.h"
#include "decoder/frame_reader.h"
#include "decoder/measurement_log.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using kestrin_fuzz::require;

#ifdef _WIN32
constexpr const char* null_device = "NUL";
#else
constexpr const char* null_device = "/dev/null";
#endif

kestrin::Logging& null_log() {
    static kestrin::Logging log;
    return log;
}

// The CRC register bit by bit, as the parameter set defines it: the
// product's table-driven CRC must agree for every length and alignment.
std::uint8_t crc8_bitwise(const std::uint8_t* data, std::size_t size) {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            const unsigned shifted = static_cast<unsigned>(crc) << 1;
            crc = static_cast<std::uint8_t>((crc & 0x80u) ? shifted ^ 0x07u : shifted);
        }
    }
    return crc;
}

bool is_plain_number(std::string_view field) {
    while (!field.empty() && field.front() == ' ') {
        field.remove_prefix(1);
    }
    if (!field.empty() && field.front() == '-') {
        field.remove_prefix(1);
    }
    std::size_t digits = 0, points = 0, after_point = 0;
    for (char c : field) {
        if (c == '.') {
            ++points;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            after_point += points;
        } else {
            return false;
        }
    }
    return digits > 0 && (points == 0 || (points == 1 && after_point > 0));
}

std::size_t record_values(kestrin::FrameKind kind) {
    switch (kind) {
        case kestrin::FrameKind::ecef_pos_velocity:
            return 15;
        case kestrin::FrameKind::ecef_pos_velocity_status:
            return 77;
        default:
            return 10;
    }
}

void check_record(const std::string& record, kestrin::FrameKind kind) {
    require(record.find('\0') == std::string::npos, "record without NUL", record);
    std::size_t values = 0;
    std::string_view rest = record;
    for (;;) {
        const std::size_t comma = rest.find(',');
        std::string_view field = rest.substr(0, comma);
        // The blank before the comma that opens the velocity block.
        if (!field.empty() && field.back() == ' ') {
            field.remove_suffix(1);
        }
        require(is_plain_number(field), "record value is a plain decimal", record);
        ++values;
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    require(values == record_values(kind), "record has its kind's number of values", record);
}

void check_text(const std::string& text) {
    require(text.find('\0') == std::string::npos, "display text without NUL", text);
    require(text.empty() || kestrin::utf8_or_empty(text) == text, "display text is UTF-8", text);
}

void check_display(const kestrin::DecoderDisplay& d) {
    for (const std::string* s : {&d.sn_status,
                                 &d.antenna_status,
                                 &d.message_status,
                                 &d.error1,
                                 &d.error2,
                                 &d.error3,
                                 &d.d_wn,
                                 &d.d_tow,
                                 &d.d_lat,
                                 &d.d_lon,
                                 &d.d_h,
                                 &d.d_x,
                                 &d.d_y,
                                 &d.d_z,
                                 &d.d_vx,
                                 &d.d_vy,
                                 &d.d_vz,
                                 &d.d_poss,
                                 &d.d_pvtsat,
                                 &d.d_pdop,
                                 &d.d_gdop,
                                 &d.d_apowered,
                                 &d.d_propagt,
                                 &d.d_voltage,
                                 &d.d_current,
                                 &d.d_temp,
                                 &d.log_msg}) {
        check_text(*s);
    }
    for (const kestrin::ChannelView& c : d.channels) {
        check_text(c.prn);
        check_text(c.cn0);
        require(c.y0 <= c.y1, "channel bar grows upward from the baseline");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            try {
                std::locale::global(std::locale(name));
            } catch (...) {
            }
            break;
        }
    }
    null_log().open(null_device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t skip = 0; skip < 8 && skip <= size; ++skip) {
        require(kestrin::crc8(data + skip, size - skip) == crc8_bitwise(data + skip, size - skip),
                "CRC-8 agrees with the bit-by-bit register");
    }

    kestrin::ComState cs;
    kestrin::DecoderDisplay display;
    for (std::size_t i = 0; i < size; ++i) {
        const kestrin::FrameStep step = kestrin::frame_reader_step(cs, data[i]);
        require(cs.message.size() <= 255, "frame buffer stays within 255 bytes");
        if (step != kestrin::FrameStep::frame_ready) {
            continue;
        }
        const std::vector<std::uint8_t>& m = cs.message;
        require(m.size() >= 3 && m[0] == kestrin::frame_sync, "frame starts with sync and length");
        require(m.size() == m[1], "delivered frame is as long as its length byte");
        require(kestrin::crc8(m.data(), m.size() - 1) == m.back(), "delivered frame's CRC holds");
        if (kestrin::msg_dec(m.data(), m.size(), display, null_log())) {
            check_record(display.log_msg, kestrin::frame_kind(m[1]));
        }
        check_display(display);
    }
    return 0;
}
