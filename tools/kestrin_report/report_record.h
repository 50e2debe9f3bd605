#pragma once
// What an acceptance record needs beyond the figures: when and by what the
// page was made, from exactly which files (SHA-256 of each), on which
// receiver, and the lab's own identifiers. Shown at the top of the page and
// written in the JSON.
#include <array>
#include <optional>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "common/sha256.h"

namespace kestrin::report {

struct RecordInput {
    std::string role;    // "input", "truth", "campaign"
    std::string name;    // as given
    std::string sha256;  // lowercase hex, of every byte read
    unsigned long long bytes = 0;
};

struct ReportRecord {
    std::string generated_utc;              // 2026-12-16T22:41:07Z
    std::string tool_version;               // kestrin_report's
    std::vector<std::string> command_line;  // argv, the program first
    std::vector<RecordInput> inputs;
    std::vector<std::pair<std::string, std::string>> receivers;  // serial, model, each once
    std::string test_id, operator_name, note;
    std::optional<std::pair<double, double>> temperature;  // deg C, min and max
};

// A stream buffer that reads through another and hashes every byte read:
// the fingerprint of exactly what the report was made from, in the same
// single reading.
class HashingBuf : public std::streambuf {
  public:
    explicit HashingBuf(std::streambuf* source) : source_(source) {}
    std::string hex() { return sha_.hex(); }
    unsigned long long bytes() const { return bytes_; }
    // Reads what the reader left unread, so the hash is of the whole file.
    void drain();

  protected:
    int_type underflow() override;

  private:
    std::streambuf* source_;
    Sha256 sha_;
    std::array<char, 1 << 16> buf_{};
    unsigned long long bytes_ = 0;
};

// "2026-12-16T22:41:07Z" for Unix seconds.
std::string utc_text(long long unix_seconds);

// The command line as one line a shell takes back: words with anything but
// [A-Za-z0-9_./=:+,@%-] in single quotes.
std::string command_text(const std::vector<std::string>& args);

}  // namespace kestrin::report
