#pragma once
// The publisher's chunk in progress, kept on the disk as it grows, and the
// sequence number it will carry: the bytes read from the port since the last
// chunk went into the MQTT client's store are in the journal file, so that
// a publisher killed at any moment finds them on its next start and sends
// them first, under the number they were meant to have. The store also keeps
// its name (store-id), which every chunk carries.
//
// Files in the store's folder:
//   store-id   the store's name: 16 hex digits, made once
//   chunk      "<seq>\n", then one record per append: Unix time in
//              milliseconds (8 bytes, little-endian), count (4 bytes,
//              little-endian), the bytes; a record cut short by a kill is
//              dropped on recovery (its bytes were never shown anywhere
//              else as sent: the raw copy gets them after the journal)
// The journal is replaced whole (written beside, renamed over) when a chunk
// is done, so a kill leaves either the old chunk or the new empty one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kestrin::bus {

class ChunkJournal {
  public:
    ChunkJournal() = default;
    ~ChunkJournal();
    ChunkJournal(const ChunkJournal&) = delete;
    ChunkJournal& operator=(const ChunkJournal&) = delete;

    // Opens (creating when new) the store folder's journal and recovers the
    // chunk a previous run left. False and the reason on failure.
    bool open(const std::filesystem::path& dir, std::string& error);

    const std::string& store_id() const { return store_id_; }
    // The sequence number of the chunk in progress (1 in a new store).
    std::uint64_t seq() const { return seq_; }
    // Bytes of the chunk in progress, and the time of its first and last.
    const std::string& bytes() const { return bytes_; }
    std::int64_t first_ms() const { return first_ms_; }
    std::int64_t last_ms() const { return last_ms_; }
    // Whether the chunk in progress came from a run before this one.
    bool recovered() const { return recovered_; }

    // Adds bytes received at t_ms; they are in the journal file (handed to
    // the system) when it returns true.
    bool append(const std::uint8_t* data, std::size_t size, std::int64_t t_ms, std::string& error);
    // The chunk in progress is in the MQTT store (or declared lost): the
    // next one starts empty with seq + 1.
    bool next(std::string& error);

  private:
    bool write_fresh(std::uint64_t seq, std::string& error);

    std::filesystem::path dir_;
    std::FILE* file_ = nullptr;
    std::string store_id_;
    std::uint64_t seq_ = 1;
    std::string bytes_;
    std::int64_t first_ms_ = 0, last_ms_ = 0;
    bool recovered_ = false;
};

}  // namespace kestrin::bus
