#pragma once
// One unit's folder of an archive: the raw chunks it receives, written in
// sequence order to one file per UTC day (named by the chunk's time), the
// repeats that QoS 1 allows dropped by their sequence number, and the
// numbers that never came listed as gaps.
//
// Files in DIR/<unit>/:
//   YYYY-MM-DD.bin  the bytes of the day's chunks, back to back: a capture
//   index.csv       seq,time,bytes,store,file,end,written: one line per chunk
//                   written (end: the day file's size after it; written: the
//                   archive's own clock then); its last line is where a
//                   restarted archive goes on from
//   gaps.csv        first_seq,last_seq,after,before,store: chunk numbers that
//                   never arrived, with the times of the chunks either side
// A chunk's bytes are written before its index line; a restart that finds
// a day file longer than its last index line says cuts it back, so that a
// chunk is never written twice.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "common/bus/chunk_envelope.h"

namespace kestrin::bus {

struct Gap {
    std::uint64_t first_seq = 0, last_seq = 0;
    std::int64_t after_ms = 0;   // time of the last chunk before it (0: none seen)
    std::int64_t before_ms = 0;  // time of the chunk after it
};

class UnitArchive {
  public:
    explicit UnitArchive(std::filesystem::path dir) : dir_(std::move(dir)) {}
    ~UnitArchive();
    UnitArchive(const UnitArchive&) = delete;
    UnitArchive& operator=(const UnitArchive&) = delete;

    // Creates the folder or takes up where its index ends.
    bool open(std::string& error);

    enum class Outcome { written, duplicate };
    // Writes the chunk (bytes handed to the system before it returns) or
    // drops it as a repeat; gap is set when numbers before it are missing
    // (already listed in gaps.csv). False and the reason when a write
    // failed.
    bool accept(const Chunk& chunk, Outcome& outcome, std::optional<Gap>& gap, std::string& error);
    // Puts what was written on the disk.
    bool sync(std::string& error);

    std::uint64_t last_seq() const { return last_seq_; }
    const std::filesystem::path& dir() const { return dir_; }

  private:
    bool open_day(const std::string& day, std::string& error);
    bool append_line(const char* name, const std::string& header, const std::string& line,
                     std::string& error);

    std::filesystem::path dir_;
    std::uint64_t last_seq_ = 0;
    std::int64_t last_ms_ = 0;
    std::string store_;
    std::string day_;  // of the open day file
    std::FILE* day_file_ = nullptr;
    std::uint64_t day_size_ = 0;  // bytes in the open day file
    bool dirty_ = false;
};

}  // namespace kestrin::bus
