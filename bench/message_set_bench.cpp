// msg_dec and the measurement record, frame by frame, for each frame kind:
// what the decoder window and kestrin_decode spend on one good frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/decoder_display.h"
#include "decoder/measurement_log.h"
#include "tests/decoder/example_frames.h"

namespace {

namespace ex = kestrin_test;

struct KindFrame {
    const char* name;
    const ex::Bytes* frame;
};

const KindFrame kind_frames[] = {
    {"error_report", &ex::error_report_5},
    {"settings_report", &ex::settings_report},
    {"LLH_POS", &ex::llh_pos},
    {"ECEF_POS", &ex::ecef_pos},
    {"ECEF_POS_VELOCITY", &ex::ecef_pos_velocity},
    {"ECEF_POS_VELOCITY_STATUS", &ex::ecef_pos_velocity_status},
};

// msg_dec as the window runs it: display texts, chart, record, and the
// (closed) log holder.
void BM_MsgDec(benchmark::State& state) {
    const KindFrame& k = kind_frames[state.range(0)];
    state.SetLabel(k.name);
    const ex::Bytes& m = *k.frame;
    kestrin::DecoderDisplay d;
    kestrin::Logging logf;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kestrin::msg_dec(m.data(), m.size(), d, logf));
        benchmark::DoNotOptimize(d.log_msg.data());
    }
    if (d.log_msg.empty() != (state.range(0) < 2)) {
        state.SkipWithError("record missing or unexpected");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_MsgDec)->DenseRange(0, 5);

// The record alone from the decoded values, as kestrin_decode makes it.
void BM_DecodeAndRecord(benchmark::State& state) {
    const KindFrame& k = kind_frames[state.range(0)];
    state.SetLabel(k.name);
    const ex::Bytes& m = *k.frame;
    std::size_t chars = 0;
    for (auto _ : state) {
        const auto p = kestrin::decode_position(m.data(), m.size());
        const std::string r = kestrin::measurement_record(*p);
        chars += r.size();
        benchmark::DoNotOptimize(r.data());
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeAndRecord)->DenseRange(2, 5);

}  // namespace

BENCHMARK_MAIN();
