// Measurement records written and read back, and any bytes as a log.
//
// The round trip: the input's first byte picks a position kind and the
// bytes after it become that frame's payload (with its sync, length and
// CRC); the frame's record, read back and written again, is the same text,
// and comes back as the same kind (a 10-value record as one of the two
// 10-value kinds, or without a kind when it has no position). Any line that reads as
// a record writes a record that reads back to itself.
//
// The log reader: the same bytes fed whole and fed in pieces cut where the
// input says give the same run: the same records, broken lines and counts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/crc8.h"
#include "decoder/measurement_log.h"
#include "decoder/message_set.h"
#include "decoder/record_reader.h"
#include "decoder/wgs84.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/kestrin_report/run_data.h"

namespace {

using kestrin_fuzz::require;

void check_round_trip(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    constexpr std::uint8_t lengths[] = {23, 24, 35, 67};
    const std::uint8_t len = lengths[data[0] % 4];
    std::vector<std::uint8_t> frame(len, 0);
    frame[0] = kestrin::frame_sync;
    frame[1] = len;
    for (std::size_t i = 2; i + 1 < len && i - 1 < size; ++i) {
        frame[i] = data[i - 1];
    }
    frame[len - 1] = kestrin::crc8(frame.data(), len - 1u);
    const auto sent = kestrin::decode_position(frame.data(), frame.size());
    require(sent.has_value(), "a position frame decodes");
    const std::string record = kestrin::measurement_record(*sent);
    std::string error;
    auto read = kestrin::read_measurement_record(record, error);
    require(read.has_value(), "a written record reads back", record + " / " + error);
    const bool placeable = read->kind != kestrin::FrameKind::unknown;
    // A 10-value record comes back as one of the two 10-value kinds: frames
    // can carry positions no receiver gives (a latitude of 200 degrees), and
    // those are read as the kind their values allow.
    const auto ten = [](kestrin::FrameKind k) {
        return k == kestrin::FrameKind::llh_pos || k == kestrin::FrameKind::ecef_pos;
    };
    require(read->kind == sent->kind || (ten(sent->kind) && (ten(read->kind) || !placeable)),
            "a record comes back as its kind", record);
    const bool no_position =
        sent->raw_pos[0] == 0 && sent->raw_pos[1] == 0 && sent->raw_pos[2] == 0;
    require(placeable || no_position, "only a record without a position has no kind", record);
    if (!placeable) {
        read->kind = sent->kind;
    }
    if (read->kind == sent->kind) {
        // An LLH longitude beyond 180 degrees (the field spans 256) is read
        // into -180..180: the same place, to the record's last decimal.
        if (read->kind == kestrin::FrameKind::llh_pos && std::fabs(sent->lon) > 180) {
            const double off = std::fabs(kestrin::normal_longitude(sent->lon) - read->lon);
            require(off <= 0.6e-8, "a longitude beyond 180 degrees reads back as the same place",
                    record);
            read->lon = sent->lon;
        }
        require(kestrin::measurement_record(*read) == record, "a record reads back to its text",
                record + " / " + kestrin::measurement_record(*read));
    }
}

void check_any_line(std::string_view bytes) {
    const std::string_view line = bytes.substr(0, bytes.find('\n'));
    std::string error;
    auto read = kestrin::read_measurement_record(line, error);
    if (!read) {
        require(!error.empty(), "a refused line says why");
        return;
    }
    if (read->kind == kestrin::FrameKind::unknown) {
        read->kind = kestrin::FrameKind::ecef_pos;
    }
    const std::string once = kestrin::measurement_record(*read);
    auto again = kestrin::read_measurement_record(once, error);
    require(again.has_value(), "what was read writes a record", once + " / " + error);
    if (again->kind == kestrin::FrameKind::unknown) {
        again->kind = read->kind;
    }
    require(kestrin::measurement_record(*again) == once, "a written record reads back to itself",
            once);
}

// Every record a reader passes on, as written again.
struct Records : kestrin::report::FixVisitor {
    std::string text;
    void fix(double t, const kestrin::PositionFrame& p) override {
        text += std::to_string(t) + " " + kestrin::measurement_record(p) + "\n";
    }
};

kestrin::report::RunOptions collecting() {
    kestrin::report::RunOptions o;
    o.plot_buckets = 16;
    o.visitors = [] { return std::make_unique<Records>(); };
    return o;
}

std::string digest(const kestrin::report::RunData& run) {
    std::string d = std::to_string(run.lines) + "/" + std::to_string(run.broken_count) + "/" +
                    std::to_string(run.positions) + "/" + std::to_string(run.input_bytes) + "/" +
                    std::to_string(run.explained_bytes) + "\n";
    for (const std::size_t k : run.kinds) {
        d += std::to_string(k) + " ";
    }
    d += static_cast<const Records&>(*run.visitor).text;
    for (const auto& b : run.broken) {
        d += std::to_string(b.line) + ": " + b.reason + "\n";
    }
    return d;
}

void check_chunking(const std::uint8_t* data, std::size_t size) {
    kestrin::report::LogReader whole(collecting());
    whole.feed(data, size);
    const std::string expected = digest(whole.finish());

    // Cut points from the input itself, so the fuzzer explores them too.
    kestrin::report::LogReader pieces(collecting());
    std::size_t at = 0;
    for (std::size_t k = 0; at < size; ++k) {
        const std::size_t scale = k % 3 == 0 ? 613 : 1;
        const std::size_t step = 1 + std::size_t{data[k % size]} % 7 * scale;
        const std::size_t n = step < size - at ? step : size - at;
        pieces.feed(data + at, n);
        at += n;
    }
    pieces.feed(data, 0);
    require(digest(pieces.finish()) == expected, "feeding in pieces changes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_round_trip(data, size);
    check_any_line(std::string_view(reinterpret_cast<const char*>(data), size));
    check_chunking(data, size);
    return 0;
}
