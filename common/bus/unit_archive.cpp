/*
 * Writes a unit's chunks to day files and keeps an index from which a restart takes up the count.
 * open comes first and restores last_seq_, last_ms_ and store_ from the last index line. accept
 * compares a chunk's number with last_seq_, lists a gap if there is one, has open_day choose the
 * file, writes the bytes and then the index line, and only then moves the three fields on. sync is
 * a separate step that the caller takes when the day file has to be on the disk.
 */
#include "common/bus/unit_archive.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/bus/bus_names.h"
#include "common/whole_file_platform.h"

namespace kestrin::bus {

namespace fs = std::filesystem;

namespace {

const char* const index_header = "seq,time,bytes,store,file,end,written";
const char* const gaps_header = "first_seq,last_seq,after,before,store";

// The last line of a text file (without its line end), or empty.
std::string last_line(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Only the last 4096 bytes are read, so the cost does not grow with the index; a line must be
    // shorter than that to come back whole.
    const std::streamoff from = size > 4096 ? size - 4096 : 0;
    in.seekg(from);
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) {
        tail.pop_back();
    }
    const std::size_t lf = tail.rfind('\n');
    return lf == std::string::npos ? tail : tail.substr(lf + 1);
}

// Empty fields are kept, so a chunk without a store name (two commas in a row) still has its file
// name in the fifth place.
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out(1);
    for (const char c : line) {
        if (c == sep) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// Digits only, and at most 19 of them, which cannot overflow 64 bits; a sign, a space or an empty
// field gives nothing.
std::optional<std::uint64_t> number(const std::string& s) {
    if (s.empty() || s.size() > 19) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

bool valid_day(const std::string& day) {
    // The day is checked by parsing it as the midnight that begins it.
    return day.size() == 10 && parse_utc_text(day + "T00:00:00.000Z").has_value();
}

}  // namespace

UnitArchive::~UnitArchive() {
    // Closing does not call flush_to_disk; a caller that needs the last chunks on the disk calls
    // sync before.
    if (day_file_ != nullptr) {
        std::fclose(day_file_);
    }
}

bool UnitArchive::open(std::string& error) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) {
        error = dir_.string() + ": " + ec.message();
        return false;
    }
    const fs::path index = dir_ / "index.csv";
    const std::string line = last_line(index);
    // No index, or one with just its header, means that no chunk is recorded: last_seq_ stays 0
    // and chunk 1 is expected.
    if (line.empty() || line == index_header) {
        return true;
    }
    std::vector<std::string> f = split(line, ',');
    // A line with too few fields gets empty ones, which the checks below turn down, and no index
    // runs past the end.
    f.resize(7);
    const std::optional<std::uint64_t> seq = number(f[0]);
    const std::optional<std::int64_t> t = parse_utc_text(f[1]);
    const std::uint64_t end = number(f[5]).value_or(0);
    // 14 is the length of a name like 2026-12-16.bin. The name must be a valid day plus .bin,
    // because this file may be cut below.
    const std::string day = f[4].size() == 14 ? f[4].substr(0, 10) : "";
    if (!seq || !t || !number(f[5]) || !valid_day(day) || f[4] != day + ".bin") {
        error = index.string() + ": last line damaged: " + line;
        return false;
    }
    last_seq_ = *seq;
    last_ms_ = *t;
    store_ = f[3];
    // A chunk written after the last index line (a kill in between) is cut
    // back: its number was not recorded, so it is either sent again or
    // listed as a gap, never written twice.
    const fs::path bin = dir_ / f[4];
    // If the index ends at 1920 and the file has 2880 bytes, the last 960 go. When the size cannot
    // be read, as for a missing file, nothing is cut.
    const std::uintmax_t size = fs::file_size(bin, ec);
    if (!ec && size > end) {
        fs::resize_file(bin, end, ec);
        if (ec) {
            error = bin.string() + ": cannot cut back to " + f[5] + " bytes: " + ec.message();
            return false;
        }
    }
    return true;
}

bool UnitArchive::open_day(const std::string& day, std::string& error) {
    if (day_file_ != nullptr && day == day_) {
        return true;
    }
    // sync reaches only the file that is open now, so the old day's file is flushed here before it
    // is let go.
    if (day_file_ != nullptr) {
        const bool ok = flush_to_disk(day_file_);
        std::fclose(day_file_);
        day_file_ = nullptr;
        if (!ok) {
            error = (dir_ / (day_ + ".bin")).string() + ": " + std::strerror(errno);
            return false;
        }
    }
    const fs::path path = dir_ / (day + ".bin");
    day_file_ = std::fopen(path.string().c_str(), "ab");
    if (day_file_ == nullptr) {
        error = path.string() + ": cannot open: " + std::strerror(errno);
        return false;
    }
    std::error_code ec;
    // The file may already hold chunks, from an earlier run or because a chunk's time falls on an
    // earlier day again; the index needs its full size, not the bytes of this run.
    const std::uintmax_t size = fs::file_size(path, ec);
    day_size_ = ec ? 0 : size;
    day_ = day;
    return true;
}

bool UnitArchive::append_line(const char* name, const std::string& header, const std::string& line,
                              std::string& error) {
    const fs::path path = dir_ / name;
    std::error_code ec;
    // The header goes in with the first line, also when the file exists but is empty.
    const bool fresh = !fs::exists(path, ec) || fs::file_size(path, ec) == 0;
    std::FILE* f = std::fopen(path.string().c_str(), "ab");
    if (f == nullptr) {
        error = path.string() + ": cannot open: " + std::strerror(errno);
        return false;
    }
    const std::string text = (fresh ? header + "\n" : std::string()) + line + "\n";
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int saved = errno;
    // fclose hands the buffered text to the system, so its failure counts as a failed write. errno
    // is saved before it, since fclose may change it.
    if (std::fclose(f) != 0 || !ok) {
        error = path.string() + ": write failed: " + std::strerror(ok ? errno : saved);
        return false;
    }
    return true;
}

bool UnitArchive::accept(const Chunk& chunk, Outcome& outcome, std::optional<Gap>& gap,
                         std::string& error) {
    const ChunkHeader& h = chunk.header;
    gap.reset();
    // A store not seen before numbers its chunks from 1 again.
    if (!h.store.empty() && !store_.empty() && h.store != store_) {
        last_seq_ = 0;
    }
    if (h.seq <= last_seq_) {
        outcome = Outcome::duplicate;
        return true;
    }
    if (h.seq > last_seq_ + 1) {
        // After chunk 7, chunk 10 gives the gap 8 to 9. When the count stands at 0 and chunk 5
        // comes first, the gap is 1 to 4 and its "after" field stays empty.
        gap = Gap{last_seq_ + 1, h.seq - 1, last_seq_ == 0 ? 0 : last_ms_, h.t_ms};
        const std::string line = std::to_string(gap->first_seq) + "," +
                                 std::to_string(gap->last_seq) + "," +
                                 (gap->after_ms == 0 ? std::string() : utc_text(gap->after_ms)) +
                                 "," + utc_text(gap->before_ms) + "," + h.store;
        if (!append_line("gaps.csv", gaps_header, line, error)) {
            return false;
        }
    }
    // The chunk's own time picks the file, not the clock of the archive, so a late chunk still
    // goes to its day.
    const std::string day = utc_day(h.t_ms);
    if (!open_day(day, error)) {
        return false;
    }
    if (std::fwrite(chunk.bytes.data(), 1, chunk.bytes.size(), day_file_) != chunk.bytes.size() ||
        std::fflush(day_file_) != 0) {
        error = (dir_ / (day + ".bin")).string() + ": write failed: " + std::strerror(errno);
        return false;
    }
    day_size_ += chunk.bytes.size();
    dirty_ = true;
    // day_size_ already includes this chunk here; open cuts back to this number after a kill. The
    // fields must keep their order, as open reads them by position.
    const std::string line = std::to_string(h.seq) + "," + utc_text(h.t_ms) + "," +
                             std::to_string(h.n) + "," + h.store + "," + day + ".bin," +
                             std::to_string(day_size_) + "," + utc_text(now_unix_ms());
    if (!append_line("index.csv", index_header, line, error)) {
        return false;
    }
    // Set only after the index line is written, so that they match what open would read back from
    // it.
    last_seq_ = h.seq;
    last_ms_ = h.t_ms;
    store_ = h.store;
    outcome = Outcome::written;
    return true;
}

bool UnitArchive::sync(std::string& error) {
    // Returns at once when nothing was written since the last call, so it may be called often.
    if (!dirty_ || day_file_ == nullptr) {
        return true;
    }
    dirty_ = false;
    if (!flush_to_disk(day_file_)) {
        error = (dir_ / (day_ + ".bin")).string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace kestrin::bus
