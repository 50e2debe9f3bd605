#!/usr/bin/env bash
# The decoder window with frames flowing at the full 9600 baud line rate:
# CPU, latency to the labels and backlog, the Linux build beside the Windows
# build under Wine (bench/decoder_window_qt.cpp, offscreen both; under Wine
# its receiver plays on a COM port cable of tests/wine/wine_run.py). A share
# of CPU well above the idle figures of docs/performance.md, or a backlog that
# grows, is a regression of ours. Needs `./run windows` (KESTRIN_WINDOWS_BUILD_ONLY=1
# is enough) and a Linux build with -DKESTRIN_BUILD_BENCH=ON:
#   bench/window_data_wine.sh LINUX_BUILD_DIR [IDLE_SECONDS STREAM_SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(cd "$1" && pwd)
idle=${2:-10} stream=${3:-30}
echo "== Linux: decoder_window_bench $idle $stream (load $(cut -d' ' -f1-3 /proc/loadavg))"
QT_QPA_PLATFORM=offscreen "$linux/bench/decoder_window_bench" "$idle" "$stream"
. .ci/windows_env.sh
. .ci/windows_wine.sh "$PWD/build-windows/wineprefix-bench"
echo "== Wine: decoder_window_bench_wine.exe $idle $stream (load $(cut -d' ' -f1-3 /proc/loadavg))"
QT_QPA_PLATFORM=offscreen python3 tests/wine/wine_run.py \
    "$PWD/build-windows/tests/wine/decoder_window_bench_wine.exe" "$idle" "$stream"
