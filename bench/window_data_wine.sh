#!/usr/bin/env bash
# Both windows with data flowing at the full 9600 baud line rate, the Linux
# build beside the Windows build under Wine, offscreen both:
#   - the decoder window with status frames (bench/decoder_window_qt.cpp):
#     CPU, latency to the labels, backlog;
#   - the configurator window with status sentences
#     (bench/configurator_stream_qt.cpp): lines shown, CPU.
# Under Wine each receiver plays on a COM port cable of tests/wine/wine_run.py.
# A share of CPU far above the figures of docs/performance.md, a backlog that
# grows or lines not shown is a regression of ours. Needs `./run windows`
# (KESTRIN_WINDOWS_BUILD_ONLY=1 is enough) and a Linux build with
# -DKESTRIN_BUILD_BENCH=ON:
#   bench/window_data_wine.sh LINUX_BUILD_DIR [IDLE_SECONDS STREAM_SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(cd "$1" && pwd)
idle=${2:-10} stream=${3:-30}
load() { cut -d' ' -f1-3 /proc/loadavg; }
for b in decoder_window_bench configurator_stream_bench; do
    echo "== Linux: $b $idle $stream (load $(load))"
    QT_QPA_PLATFORM=offscreen "$linux/bench/$b" "$idle" "$stream"
done
. .ci/windows_env.sh
. .ci/windows_wine.sh "$PWD/build-windows/wineprefix-bench"
for b in decoder_window_bench_wine configurator_stream_bench_wine; do
    echo "== Wine: $b.exe $idle $stream (load $(load))"
    QT_QPA_PLATFORM=offscreen python3 tests/wine/wine_run.py \
        "$PWD/build-windows/tests/wine/$b.exe" "$idle" "$stream"
done
