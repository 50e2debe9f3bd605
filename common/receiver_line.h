#pragma once
// The receiver's two serial lines, UART 1 (sentences) and UART 2 (binary
// frames): 9600 baud, eight data bits, no parity, one stop bit. Everything
// that opens, paces or times one of them takes its speed from here.
namespace kestrin {

constexpr int receiver_baud = 9600;
// Ten bits a byte on the line: start, eight data, stop.
constexpr int receiver_bits_per_byte = 10;
constexpr int receiver_bytes_per_second = receiver_baud / receiver_bits_per_byte;

}  // namespace kestrin
