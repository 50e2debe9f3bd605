// The bus's logic without the MQTT client: names and times, the raw chunk's
// envelope, the publisher's journal and store bound, an archive's unit
// folder. The chain through a real broker is bus_test.sh's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/bus/bus_names.h"
#include "common/bus/chunk_envelope.h"
#include "common/bus/chunk_journal.h"
#include "common/bus/store_budget.h"
#include "common/bus/unit_archive.h"
#include "tests/common/program_run.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrin::bus;

// Binary mode keeps line ends untranslated, so sizes and contents compare byte for byte. A file
// that can't be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives a test a folder named after it and removes the folder afterwards. Tests that plant a file
// before the code under test runs must create dir_ themselves.
class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder of this run's own; dir_ inside it is not made (the
        // code under test makes it).
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        top_ = kestrin_test::fresh_folder(std::string("kestrin_bus_") + info->name());
        dir_ = top_ / "dir";
    }
    void TearDown() override {
        // With an error_code, remove_all() reports a failure here instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(top_, ec);
    }
    fs::path top_;
    fs::path dir_;
};

// Checks each pair in both directions. The -1 row needs division that rounds down: one millisecond
// before the epoch belongs to 1969-12-31, where truncation towards zero would give day 0.
TEST(BusNames, TimesRoundTripInUtcWithoutLocale) {
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {951782400123, "2000-02-29T00:00:00.123Z"},
        {1797460397123, "2026-12-16T22:33:17.123Z"},
        {1798761599999, "2026-12-31T23:59:59.999Z"},
        {1709164800000, "2024-02-29T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utc_text(c.ms), c.text);
        EXPECT_EQ(parse_utc_text(c.text), c.ms) << c.text;
    }
    // Two moments one millisecond apart, on either side of midnight UTC.
    EXPECT_EQ(utc_day(1798761599999), "2026-12-31");
    EXPECT_EQ(utc_day(1798761600000), "2027-01-01");
    // In turn: no milliseconds, month 13, a blank for the T, no Z, then days and months that don't
    // exist; 2026 is not a leap year, so it has no 29 February.
    for (const char* bad :
         {"2026-12-16T22:33:17Z", "2026-13-16T22:33:17.123Z", "2026-12-16 22:33:17.123Z",
          "2026-12-16T22:33:17.123", "2026-02-29T00:00:00.000Z", "2026-04-31T00:00:00.000Z",
          "2026-00-10T00:00:00.000Z", "2026-12-00T00:00:00.000Z"}) {
        EXPECT_FALSE(parse_utc_text(bad)) << bad;
    }
}

TEST(BusNames, UnitsAndTopics) {
    for (const char* good : {"FM2", "EM-1", "unit_3.b", "A"}) {
        EXPECT_TRUE(valid_unit(good)) << good;
    }
    // A unit is one level of an MQTT topic, so the separator '/' and the wildcards '+' and '#'
    // can't be part of it.
    for (const char* bad : {"", ".", "..", "a/b", "a+", "#", "sp ace", "é"}) {
        EXPECT_FALSE(valid_unit(bad)) << bad;
    }
    EXPECT_FALSE(valid_unit(std::string(65, 'a')));
    EXPECT_TRUE(valid_prefix("lab/tvac"));
    EXPECT_FALSE(valid_prefix("lab//tvac"));
    EXPECT_FALSE(valid_prefix("lab/+"));
    EXPECT_EQ(topic("kestrin", "FM2", "raw"), "kestrin/FM2/raw");
    // unit_of() undoes topic(). The prefix may itself have several levels, as lab/tvac does.
    EXPECT_EQ(unit_of("kestrin", "kestrin/FM2/raw", "raw"), "FM2");
    EXPECT_EQ(unit_of("lab/tvac", "lab/tvac/EM/raw", "raw"), "EM");
    // Four ways to miss: another last level, two levels where the unit belongs, a level that is
    // not a valid unit, and a topic that merely starts with the same letters as the prefix.
    EXPECT_FALSE(unit_of("kestrin", "kestrin/FM2/fix", "raw"));
    EXPECT_FALSE(unit_of("kestrin", "kestrin/a/b/raw", "raw"));
    EXPECT_FALSE(unit_of("kestrin", "kestrin/../raw", "raw"));
    EXPECT_FALSE(unit_of("kestrin", "kestrinx/FM2/raw", "raw"));
}

// K, M and G are powers of 1024 and the limit of 2^50 applies to the product: 1048576G is 2^20 *
// 2^30 and just passes, 1048577G does not. The 20-digit number exceeds 64 bits and must be
// refused, not wrapped.
TEST(BusNames, ByteSizes) {
    EXPECT_EQ(parse_byte_size("1G"), std::uint64_t{1} << 30);
    EXPECT_EQ(parse_byte_size("500M"), std::uint64_t{500} << 20);
    EXPECT_EQ(parse_byte_size("4096"), 4096u);
    EXPECT_EQ(parse_byte_size("1048576G"), std::uint64_t{1} << 50);  // the most
    EXPECT_EQ(parse_byte_size("1125899906842624"), std::uint64_t{1} << 50);
    for (const char* bad : {"", "0", "0K", "1g", "1GB", "-1", "-1K", "1.5G", "99999999999999999999",
                            "1048577G", "1125899906842625", "K", "+1", "1e3", "0x10", " 1"}) {
        EXPECT_FALSE(parse_byte_size(bad)) << bad;
    }
}

TEST(ChunkEnvelope, BytesComeBackExactly) {
    // Bytes that look like the header's own: line ends, braces, NUL.
    const std::string bytes("\x0a{\"v\":2}\n\x00\xff\x0d\x0a", 13);
    // The length is passed as 0, yet the header below says 13: the encoder counts the bytes
    // itself.
    ChunkHeader h{42, 1797460397123, 0, "0123456789abcdef"};
    const std::string payload = encode_chunk(h, bytes);
    // The header ends at the first line end, so later ones in the payload are plain data.
    EXPECT_EQ(payload.substr(0, payload.find('\n')),
              "{\"v\":1,\"seq\":42,\"t\":\"2026-12-16T22:33:17.123Z\",\"n\":13,"
              "\"store\":\"0123456789abcdef\"}");
    const auto c = decode_chunk(payload);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->header.seq, 42u);
    EXPECT_EQ(c->header.t_ms, 1797460397123);
    EXPECT_EQ(c->header.n, 13u);
    EXPECT_EQ(c->header.store, "0123456789abcdef");
    EXPECT_EQ(std::string(c->bytes), bytes);
}

TEST(ChunkEnvelope, OtherWritersAndDamagedPayloads) {
    // Members in another order, spaces, one this reader does not know, no
    // store: all read.
    const auto c = decode_chunk(
        "{ \"n\": 2, \"t\": \"2026-12-16T22:33:17.123Z\", \"x\": true, \"seq\": 7, \"v\": 1 }\nab");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->header.seq, 7u);
    // A missing store is no error; it reads as an empty name.
    EXPECT_EQ(c->header.store, "");
    EXPECT_EQ(std::string(c->bytes), "ab");
    // n must match the number of bytes after the header line exactly, so a payload cut short or
    // run on is refused.
    const char* const bad[] = {
        "",
        "ab",
        "{\"v\":1,\"seq\":1,\"t\":\"2026-12-16T22:33:17.123Z\",\"n\":3}\nab",      // n too big
        "{\"v\":1,\"seq\":1,\"t\":\"2026-12-16T22:33:17.123Z\",\"n\":1}\nab",      // n too small
        "{\"v\":2,\"seq\":1,\"t\":\"2026-12-16T22:33:17.123Z\",\"n\":2}\nab",      // version
        "{\"v\":1,\"seq\":0,\"t\":\"2026-12-16T22:33:17.123Z\",\"n\":2}\nab",      // seq 0
        "{\"v\":1,\"t\":\"2026-12-16T22:33:17.123Z\",\"n\":2}\nab",                // no seq
        "{\"v\":1,\"seq\":1,\"t\":\"yesterday\",\"n\":2}\nab",                     // time
        "{\"v\":1,\"seq\":\"1\",\"t\":\"2026-12-16T22:33:17.123Z\",\"n\":2}\nab",  // seq as text
        "{\"v\":1,\"seq\":1,\"t\":\"2026-12-16T22:33:17.123Z\",\"n\":2\nab",       // unclosed
    };
    for (const char* p : bad) {
        EXPECT_FALSE(decode_chunk(p)) << p;
    }
}

// The first journal goes out of scope with chunk 2 still open; a second one on the same folder
// must carry on with the same store id, number, bytes and times.
TEST_F(Folder, JournalKeepsTheOpenChunkAndItsNumberAcrossAKill) {
    const std::uint8_t a[] = {1, 2, 3}, b[] = {'\n', 5};
    std::string id;
    {
        ChunkJournal j;
        std::string error;
        ASSERT_TRUE(j.open(dir_, error)) << error;
        EXPECT_EQ(j.seq(), 1u);
        EXPECT_FALSE(j.recovered());
        id = j.store_id();
        EXPECT_EQ(id.size(), 16u);
        ASSERT_TRUE(j.append(a, 3, 1000, error));
        // Closes chunk 1, so the appends that follow belong to chunk 2.
        ASSERT_TRUE(j.next(error));  // chunk 1 went to the MQTT store
        ASSERT_TRUE(j.append(b, 2, 2000, error));
        ASSERT_TRUE(j.append(a, 3, 2500, error));
        // Gone without a word, as after SIGKILL.
    }
    ChunkJournal j;
    std::string error;
    ASSERT_TRUE(j.open(dir_, error)) << error;
    EXPECT_EQ(j.store_id(), id);
    EXPECT_EQ(j.seq(), 2u);
    EXPECT_TRUE(j.recovered());
    // The two appends of chunk 2 joined in order, b then a. The times are those of its first and
    // last append; the 1000 of chunk 1 is gone.
    EXPECT_EQ(j.bytes(), std::string("\n\x05\x01\x02\x03", 5));
    EXPECT_EQ(j.first_ms(), 2000);
    EXPECT_EQ(j.last_ms(), 2500);
    ASSERT_TRUE(j.next(error));
    EXPECT_EQ(j.seq(), 3u);
    EXPECT_TRUE(j.bytes().empty());
}

TEST_F(Folder, JournalDropsARecordCutShort) {
    {
        ChunkJournal j;
        std::string error;
        ASSERT_TRUE(j.open(dir_, error)) << error;
        const std::uint8_t a[] = {7, 8};
        ASSERT_TRUE(j.append(a, 2, 1000, error));
    }
    // Half a record's head: the write a kill interrupted.
    std::ofstream(dir_ / "chunk", std::ios::binary | std::ios::app)
        << std::string("\x01\x02\x03", 3);
    ChunkJournal j;
    std::string error;
    ASSERT_TRUE(j.open(dir_, error)) << error;
    EXPECT_EQ(j.bytes(), std::string("\x07\x08", 2));
    // Measures the file, not just the bytes in memory: the torn tail has to be cut off, or the
    // next append would land behind three stray bytes.
    EXPECT_EQ(slurp(dir_ / "chunk").size(), 2u + 12u + 2u);
}

TEST_F(Folder, JournalRefusesADamagedStoreRatherThanNumberingFromOne) {
    // Without the folder the stream below would fail silently and open() would find no damage to
    // refuse.
    fs::create_directories(dir_);
    std::ofstream(dir_ / "chunk", std::ios::binary) << "x9\n";
    ChunkJournal j;
    std::string error;
    EXPECT_FALSE(j.open(dir_, error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

// Walks a budget of 1000 up through its levels and back. level_changed() answers true once per
// change, so a caller can log on it without repeating itself.
TEST(StoreBudget, WarnsAtEightyPercentAndSaysFullOnce) {
    StoreBudget b(1000);
    StoreBudget::Level level{};
    b.add(799);
    EXPECT_FALSE(b.level_changed(level));
    // 800 of 1000 is exactly 80 percent, and the threshold itself already counts as a warning.
    b.add(1);
    ASSERT_TRUE(b.level_changed(level));
    EXPECT_EQ(level, StoreBudget::Level::warning);
    EXPECT_FALSE(b.level_changed(level));
    // The limit is inclusive: 800 + 200 fills the store exactly, 201 is one too many.
    EXPECT_TRUE(b.fits(200));
    EXPECT_FALSE(b.fits(201));
    b.add(200);
    ASSERT_TRUE(b.level_changed(level));
    EXPECT_EQ(level, StoreBudget::Level::full);
    // Removing more than is counted must stop at 0; an unsigned count would otherwise wrap to a
    // huge value and look full.
    b.remove(5000);  // acknowledgements of chunks counted by a scan
    EXPECT_EQ(b.used(), 0u);
    ASSERT_TRUE(b.level_changed(level));
    EXPECT_EQ(level, StoreBudget::Level::ok);
}

// A chunk of the unit's store "s1" at the given time.
struct Made {
    std::string payload;
    Chunk chunk;
};
// Builds the chunk by encoding and decoding it, so its header has the length filled in as it would
// be for a received message.
Made chunk(std::uint64_t seq, std::int64_t t_ms, const std::string& bytes,
           const std::string& store = "s1") {
    Made m;
    m.payload = encode_chunk({seq, t_ms, 0, store}, bytes);
    m.chunk = *decode_chunk(m.payload);
    return m;
}

// The steps run against one archive in sequence, so each expectation depends on the chunks before
// it.
TEST_F(Folder, ArchiveWritesInOrderDropsRepeatsAndListsGaps) {
    const std::int64_t day = 1797460397123;  // 2026-12-16T22:33:17.123Z
    UnitArchive a(dir_);
    std::string error;
    ASSERT_TRUE(a.open(error)) << error;
    UnitArchive::Outcome out{};
    std::optional<Gap> gap;
    const struct {
        std::uint64_t seq;
        const char* bytes;
        UnitArchive::Outcome expect;
        bool gap;
    } steps[] = {
        {1, "aa", UnitArchive::Outcome::written, false},
        {2, "bb", UnitArchive::Outcome::written, false},
        {2, "bb", UnitArchive::Outcome::duplicate, false},  // QoS 1 sent it again
        {1, "aa", UnitArchive::Outcome::duplicate, false},
        {5, "ee", UnitArchive::Outcome::written, true},  // 3 and 4 never came
        {6, "ff", UnitArchive::Outcome::written, false},
    };
    for (const auto& s : steps) {
        const Made m = chunk(s.seq, day + static_cast<std::int64_t>(s.seq) * 1000, s.bytes);
        // A repeat or a gap is not a failure: accept() still returns true and reports through out
        // and gap. The same gap variable serves every step, so step 6 also shows that the gap
        // found at 5 is cleared.
        ASSERT_TRUE(a.accept(m.chunk, out, gap, error)) << error;
        EXPECT_EQ(out, s.expect) << s.seq;
        EXPECT_EQ(gap.has_value(), s.gap) << s.seq;
    }
    EXPECT_EQ(slurp(dir_ / "2026-12-16.bin"), "aabbeeff");
    // One line covers the run 3 to 4. after is the time of chunk 2 (17.123 + 2 s) and before that
    // of chunk 5 (17.123 + 5 s), the neighbours that did arrive.
    EXPECT_EQ(slurp(dir_ / "gaps.csv"),
              "first_seq,last_seq,after,before,store\n"
              "3,4,2026-12-16T22:33:19.123Z,2026-12-16T22:33:22.123Z,s1\n");
}

// The file is chosen by the chunk's own time and not by the clock: one millisecond before midnight
// still goes to the old year's file.
TEST_F(Folder, ArchiveStartsANewFileEachUtcDay) {
    const std::int64_t midnight = 1798761600000;  // 2027-01-01T00:00:00.000Z
    UnitArchive a(dir_);
    std::string error;
    ASSERT_TRUE(a.open(error)) << error;
    UnitArchive::Outcome out{};
    std::optional<Gap> gap;
    ASSERT_TRUE(a.accept(chunk(1, midnight - 1, "old").chunk, out, gap, error));
    ASSERT_TRUE(a.accept(chunk(2, midnight, "new").chunk, out, gap, error));
    EXPECT_EQ(slurp(dir_ / "2026-12-31.bin"), "old");
    EXPECT_EQ(slurp(dir_ / "2027-01-01.bin"), "new");
}

TEST_F(Folder, ArchiveRestartGoesOnWhereItsIndexEnds) {
    const std::int64_t t = 1797460397123;
    {
        UnitArchive a(dir_);
        std::string error;
        ASSERT_TRUE(a.open(error)) << error;
        UnitArchive::Outcome out{};
        std::optional<Gap> gap;
        ASSERT_TRUE(a.accept(chunk(1, t, "one").chunk, out, gap, error));
        ASSERT_TRUE(a.accept(chunk(2, t + 1000, "two").chunk, out, gap, error));
    }
    // Killed after chunk 3's bytes, before its index line.
    std::ofstream(dir_ / "2026-12-16.bin", std::ios::binary | std::ios::app) << "thr";
    UnitArchive a(dir_);
    std::string error;
    ASSERT_TRUE(a.open(error)) << error;
    // Chunk 3 does not count as stored, because the index has no line for it.
    EXPECT_EQ(a.last_seq(), 2u);
    // open() cuts the data file back to what the index covers. If "thr" stayed, chunk 3 arriving
    // again would leave "thrthree".
    EXPECT_EQ(slurp(dir_ / "2026-12-16.bin"), "onetwo");
    UnitArchive::Outcome out{};
    std::optional<Gap> gap;
    ASSERT_TRUE(a.accept(chunk(2, t + 1000, "two").chunk, out, gap, error));
    EXPECT_EQ(out, UnitArchive::Outcome::duplicate);
    ASSERT_TRUE(a.accept(chunk(3, t + 2000, "three").chunk, out, gap, error));
    EXPECT_EQ(out, UnitArchive::Outcome::written);
    EXPECT_FALSE(gap);
    EXPECT_EQ(slurp(dir_ / "2026-12-16.bin"), "onetwothree");
    // A publisher with a new store numbers from 1 again: not repeats.
    ASSERT_TRUE(a.accept(chunk(1, t + 3000, "fresh", "s2").chunk, out, gap, error));
    // Sequence numbers are compared within one store: number 1 was already taken from s1, but from
    // s2 it is new.
    EXPECT_EQ(out, UnitArchive::Outcome::written);
    EXPECT_EQ(slurp(dir_ / "2026-12-16.bin"), "onetwothreefresh");
}

}  // namespace
