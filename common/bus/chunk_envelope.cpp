/*
 * Packs a chunk of raw bytes behind a one-line JSON header and unpacks it again. The first line
 * feed separates the two, so the bytes may hold any values, line feeds included. decode_chunk()
 * cuts off the header, lets FlatObject walk its members and checks each value by its key. It
 * accepts the chunk only when the required members are there and the byte count agrees.
 */
#include "common/bus/chunk_envelope.h"

#include <cstdio>

#include "common/bus/bus_names.h"

namespace kestrin::bus {

std::string encode_chunk(const ChunkHeader& h, std::string_view bytes) {
    char head[160];
    // The longest numbers and time text come to about a hundred characters, so head holds them
    // untruncated and len is the length really written.
    const int len =
        std::snprintf(head, sizeof head, "{\"v\":1,\"seq\":%llu,\"t\":\"%s\",\"n\":%llu",
                      static_cast<unsigned long long>(h.seq), utc_text(h.t_ms).c_str(),
                      static_cast<unsigned long long>(bytes.size()));
    std::string out(head, static_cast<std::size_t>(len));
    if (!h.store.empty()) {
        // Written without escaping, so store must not contain a quote, a backslash or a line feed:
        // decode_chunk() could not read such a header back.
        out += ",\"store\":\"" + h.store + "\"";
    }
    out += "}\n";
    out.append(bytes.data(), bytes.size());
    return out;
}

namespace {

// A flat JSON object read member by member: string, integer, true, false
// and null values; anything nested or malformed ends the reading.
class FlatObject {
  public:
    explicit FlatObject(std::string_view s) : s_(s) {}

    bool begin() {
        space();
        return take('{');
    }
    // The next member's key and raw value (a string's without its quotes);
    // false at the closing brace (done() then true) or on malformed text.
    bool next(std::string& key, std::string& value, bool& is_string) {
        // The closing brace is looked for before the comma, so "{}" is accepted, while in
        // "{\"v\":1,}" the comma is taken and the missing key then ends the reading with done_
        // still false.
        space();
        if (take('}')) {
            done_ = true;
            return false;
        }
        if (!first_ && !take(',')) {
            return false;
        }
        first_ = false;
        space();
        if (!string(key)) {
            return false;
        }
        space();
        if (!take(':')) {
            return false;
        }
        space();
        is_string = pos_ < s_.size() && s_[pos_] == '"';
        if (is_string) {
            return string(value);
        }
        // Gathers a bare word or number without judging it; the caller checks it. A nested object
        // or array gives an empty value and fails. In 1.5 the scan stops at the point, and the
        // next call fails because it finds no comma.
        const std::size_t start = pos_;
        while (pos_ < s_.size() && (s_[pos_] == '-' || (s_[pos_] >= '0' && s_[pos_] <= '9') ||
                                    (s_[pos_] >= 'a' && s_[pos_] <= 'z'))) {
            ++pos_;
        }
        value = std::string(s_.substr(start, pos_ - start));
        return !value.empty();
    }
    bool done() {
        space();
        // next() returns false both at the end and on an error; this tells them apart, and also
        // refuses text after the closing brace.
        return done_ && pos_ == s_.size();
    }

  private:
    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }
    bool take(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // A string without escapes (the envelope's keys and values need none);
    // an escape makes it malformed here.
    bool string(std::string& out) {
        if (!take('"')) {
            return false;
        }
        const std::size_t end = s_.find('"', pos_);
        if (end == std::string_view::npos) {
            return false;
        }
        out = std::string(s_.substr(pos_, end - pos_));
        pos_ = end + 1;
        return out.find('\\') == std::string::npos;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    bool first_ = true;
    bool done_ = false;
};

std::optional<std::uint64_t> unsigned_number(const std::string& v) {
    // Nineteen digits always fit in 64 bits, so the loop needs no overflow check. Leading zeros
    // are refused, but "0" itself passes.
    if (v.empty() || v.size() > 19 || (v.size() > 1 && v[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

}  // namespace

std::optional<Chunk> decode_chunk(std::string_view payload) {
    const std::size_t lf = payload.find('\n');
    // The header is short; a payload of bytes without one must not be
    // searched for a line end at length.
    if (lf == std::string_view::npos || lf > 1024) {
        return std::nullopt;
    }
    FlatObject obj(payload.substr(0, lf));
    if (!obj.begin()) {
        return std::nullopt;
    }
    Chunk c;
    bool have_v = false, have_seq = false, have_t = false, have_n = false;
    std::string key, value;
    bool is_string = false;
    // Members may come in any order, and of a repeated key the last value counts. An unknown key
    // is passed over as long as FlatObject can read its value.
    while (obj.next(key, value, is_string)) {
        if (key == "v") {
            have_v = !is_string && value == "1";
            if (!have_v) {
                return std::nullopt;
            }
        } else if (key == "seq" || key == "n") {
            // A number in quotes is refused, as are negative ones, since unsigned_number() takes
            // digits only.
            const auto number = is_string ? std::nullopt : unsigned_number(value);
            if (!number) {
                return std::nullopt;
            }
            (key == "seq" ? c.header.seq : c.header.n) = *number;
            (key == "seq" ? have_seq : have_n) = true;
        } else if (key == "t") {
            const auto t = is_string ? parse_utc_text(value) : std::nullopt;
            if (!t) {
                return std::nullopt;
            }
            c.header.t_ms = *t;
            have_t = true;
        } else if (key == "store") {
            if (!is_string) {
                return std::nullopt;
            }
            c.header.store = value;
        }
    }
    // store is the one optional member among those known here. Sequence number 0 is refused, so a
    // sender has to count from 1.
    if (!obj.done() || !have_v || !have_seq || !have_t || !have_n || c.header.seq == 0) {
        return std::nullopt;
    }
    c.bytes = payload.substr(lf + 1);
    // A payload cut short or with bytes added does not match n and is dropped whole: with n 3, the
    // bytes "a\nb" pass and "a\n" does not.
    if (c.bytes.size() != c.header.n) {
        return std::nullopt;
    }
    return c;
}

}  // namespace kestrin::bus
