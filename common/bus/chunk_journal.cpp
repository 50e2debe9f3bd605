/*
 * Keeps the chunk in progress both in memory and in a file, and rebuilds it from that file after a
 * restart. open comes first, once per object: it settles the store's name, reads the journal back
 * into bytes_, seq_ and the two times, and leaves file_ open for appending. append then writes a
 * record to the file before it touches the copy in memory. next puts a journal with only the
 * following number in place and then clears that copy.
 */
#include "common/bus/chunk_journal.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "common/whole_file_platform.h"

namespace kestrin::bus {

namespace fs = std::filesystem;

namespace {

// Bytes in front of a record's data, 8 of time and 4 of count: an append of 5 bytes takes 17 in
// the file.
constexpr std::size_t record_head = 12;

// A missing file reads as an empty string, which open takes as the sign of a new store.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string new_store_id() {
    std::random_device rd;
    std::mt19937_64 gen((std::uint64_t{rd()} << 32) ^ rd());
    const std::uint64_t v = gen();
    static const char hex[] = "0123456789abcdef";
    std::string id;
    // Runs from the top four bits down and keeps leading zeros, so the id has the 16 digits that
    // valid_store_id demands.
    for (int shift = 60; shift >= 0; shift -= 4) {
        id += hex[(v >> shift) & 0xf];
    }
    return id;
}

bool valid_store_id(const std::string& id) {
    if (id.size() != 16) {
        return false;
    }
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Writes text to a file beside path and renames it over path.
bool replace_file(const fs::path& path, const std::string& text, std::string& error) {
    // Beside the target, so that the rename stays within one folder.
    const fs::path tmp = path.string() + ".tmp";
    std::FILE* f = std::fopen(tmp.string().c_str(), "wb");
    if (f == nullptr) {
        error = tmp.string() + ": " + std::strerror(errno);
        return false;
    }
    // Handed to the system, not synced: a kill of the program loses nothing,
    // and the MQTT client's own store is not synced either.
    const bool written =
        std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    // fclose may change errno, so the reason of a failed write is kept first.
    const int saved = errno;
    if (std::fclose(f) != 0 || !written) {
        error = tmp.string() + ": " + std::strerror(written ? errno : saved);
        return false;
    }
    return rename_over(tmp.string(), path.string(), error);
}

// Lowest byte first, whatever the machine's own order: 960 (0x3c0) in 4 bytes becomes c0 03 00 00.
void put_le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((v >> (8 * i)) & 0xff);
    }
}

std::uint64_t get_le(const std::string& in, std::size_t pos, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        // Without the cast to unsigned char a byte such as 0xc0 could be sign-extended and set all
        // the higher bits of v.
        v = (v << 8) | static_cast<unsigned char>(in[pos + static_cast<std::size_t>(i)]);
    }
    return v;
}

}  // namespace

ChunkJournal::~ChunkJournal() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool ChunkJournal::open(const fs::path& dir, std::string& error) {
    dir_ = dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = dir.string() + ": " + ec.message();
        return false;
    }
    const fs::path id_file = dir / "store-id";
    store_id_ = slurp(id_file);
    while (!store_id_.empty() && (store_id_.back() == '\n' || store_id_.back() == '\r')) {
        store_id_.pop_back();
    }
    // A new name is made only when no journal is there. The number in a journal belongs to the old
    // name: chunk 42 under a new one would look to UnitArchive like a fresh store with 1 to 41
    // missing.
    if (!valid_store_id(store_id_)) {
        if (fs::exists(dir / "chunk")) {
            error = id_file.string() + ": missing or damaged while a chunk waits in the store";
            return false;
        }
        store_id_ = new_store_id();
        if (!replace_file(id_file, store_id_ + "\n", error)) {
            return false;
        }
    }

    // The chunk a previous run left, records cut short dropped.
    const std::string journal = slurp(dir / "chunk");
    const std::size_t lf = journal.find('\n');
    if (lf == std::string::npos) {
        if (!journal.empty()) {
            error = (dir / "chunk").string() + ": damaged (no sequence number)";
            return false;
        }
        seq_ = 1;
        return write_fresh(seq_, error);
    }
    std::uint64_t seq = 0;
    for (std::size_t i = 0; i < lf; ++i) {
        // At most 19 digits are taken, since any 19-digit number fits in 64 bits and the sum below
        // cannot overflow.
        if (journal[i] < '0' || journal[i] > '9' || i >= 19) {
            error = (dir / "chunk").string() + ": damaged (sequence number)";
            return false;
        }
        seq = seq * 10 + static_cast<std::uint64_t>(journal[i] - '0');
    }
    if (seq == 0) {
        error = (dir / "chunk").string() + ": damaged (sequence number 0)";
        return false;
    }
    seq_ = seq;
    std::size_t pos = lf + 1;
    std::size_t whole = pos;
    // pos walks the records and whole marks the end of the last complete one. With "7\n" and a
    // 5-byte record, whole is 19; if the file has 25 bytes, the 6 left are too few for a head and
    // the loop ends.
    while (pos + record_head <= journal.size()) {
        const auto t = static_cast<std::int64_t>(get_le(journal, pos, 8));
        const auto n = static_cast<std::size_t>(get_le(journal, pos + 8, 4));
        if (pos + record_head + n > journal.size()) {
            break;
        }
        if (bytes_.empty()) {
            first_ms_ = t;
        }
        last_ms_ = t;
        bytes_.append(journal, pos + record_head, n);
        pos += record_head + n;
        whole = pos;
    }
    recovered_ = !bytes_.empty();
    // The cut must come before the file is opened for appending: new records behind a torn one
    // would be read as part of it on the next recovery.
    if (whole != journal.size()) {
        // A record cut short: the journal is rewritten with the whole ones.
        std::string text = journal.substr(0, whole);
        if (!replace_file(dir / "chunk", text, error)) {
            return false;
        }
    }
    file_ = std::fopen((dir / "chunk").string().c_str(), "ab");
    if (file_ == nullptr) {
        error = (dir / "chunk").string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ChunkJournal::write_fresh(std::uint64_t seq, std::string& error) {
    // Closed before the rename, because Windows may refuse to replace an open file and elsewhere
    // the old handle would go on writing to the replaced one.
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    const fs::path journal = dir_ / "chunk";
    if (!replace_file(journal, std::to_string(seq) + "\n", error)) {
        return false;
    }
    file_ = std::fopen(journal.string().c_str(), "ab");
    if (file_ == nullptr) {
        error = journal.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ChunkJournal::append(const std::uint8_t* data, std::size_t size, std::int64_t t_ms,
                          std::string& error) {
    if (size == 0) {
        return true;
    }
    // Head and data go out in one write and are flushed at once. The count field has 4 bytes, so
    // size must be below 2^32.
    std::string record;
    record.reserve(record_head + size);
    put_le(record, static_cast<std::uint64_t>(t_ms), 8);
    put_le(record, size, 4);
    record.append(reinterpret_cast<const char*>(data), size);
    if (file_ == nullptr || std::fwrite(record.data(), 1, record.size(), file_) != record.size() ||
        std::fflush(file_) != 0) {
        error = (dir_ / "chunk").string() + ": write failed: " + std::strerror(errno);
        return false;
    }
    if (bytes_.empty()) {
        first_ms_ = t_ms;
    }
    last_ms_ = t_ms;
    bytes_.append(reinterpret_cast<const char*>(data), size);
    return true;
}

bool ChunkJournal::next(std::string& error) {
    // The file changes first: if that fails, seq_ and bytes_ still describe the old chunk.
    if (!write_fresh(seq_ + 1, error)) {
        return false;
    }
    ++seq_;
    bytes_.clear();
    first_ms_ = last_ms_ = 0;
    recovered_ = false;
    return true;
}

}  // namespace kestrin::bus
