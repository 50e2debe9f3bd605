#include "common/nmea_checksum.h"

#include <cstddef>

#include "common/hex_text.h"

namespace kestrin {

namespace {

// XOR of bytes, not of code points: the receiver checks what arrives on the
// wire, so a UTF-8 character counts with every byte of its encoding. A byte
// XOR stays below 0x100 and therefore always takes exactly two digits.
unsigned char xor_of(std::string_view bytes) {
    unsigned char value = 0;
    for (char c : bytes) {
        value ^= static_cast<unsigned char>(c);
    }
    return value;
}

}  // namespace

std::string add_nmea_chacksum(std::string_view sentence) {
    // The caller puts "$" first and "*" last; only positions are trusted, so
    // a text of two bytes or fewer has an empty body and gets "00".
    std::string_view body;
    if (sentence.size() > 2) {
        body = sentence.substr(1, sentence.size() - 2);
    }
    const unsigned char value = xor_of(body);
    std::string out;
    out.reserve(sentence.size() + 4);
    out.append(sentence);
    append_hex(out, value);
    out += "\r\n";
    return out;
}

bool ver_nmea_chacksum(std::string_view line) {
    const std::size_t star = line.find('*');
    if (star == std::string_view::npos) {
        return false;
    }
    const std::size_t dollar = line.find('$');
    // Without "$" the body runs from the first byte; a "$" after the "*"
    // leaves it empty.
    const std::size_t begin = dollar == std::string_view::npos ? 0 : dollar + 1;
    const unsigned char value = begin < star ? xor_of(line.substr(begin, star - begin)) : 0;
    if (line.size() < star + 3) {
        return false;
    }
    return line.substr(star + 1, 2) == hex_byte(value);
}

bool chack_nmea(std::string_view line) {
    // At least one byte after the first "*"; a line without "*" must not be
    // empty (it is then rejected by the checksum test anyway).
    const std::size_t star = line.find('*');
    const std::size_t needed = star == std::string_view::npos ? 1 : star + 2;
    if (line.size() < needed) {
        return false;
    }
    return ver_nmea_chacksum(line);
}

}  // namespace kestrin
