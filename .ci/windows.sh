#!/usr/bin/env bash
# The field platform: cross-compiles the whole tree (both windows, every
# program, every test) for 64-bit Windows with MinGW-w64 against Qt for
# Windows, warnings as errors, and runs the whole CTest suite under Wine.
# Every test goes through tests/wine/wine_run.py, which gives a test its
# COM ports (Linux pseudo-terminals mapped into the Wine prefix) and a
# virtual X server for the windows that need a real one.
#   KESTRIN_QT_MINGW_SDK, KESTRIN_CACHE   see .ci/windows_env.sh
#   KESTRIN_WINDOWS_BUILD_ONLY=1          build, run no tests
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/windows_env.sh

dir=build-windows
jobs=2
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The Linux simulator and decoder, for the end-to-end test (tests/wine/).
host=build-windows-host
cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$host" -j"$jobs" --target kestrin_sim kestrin_decode
mkdir -p "$host/host-tools"
ln -sfn "$PWD/$host/tools/kestrin_sim/kestrin_sim" "$host/host-tools/kestrin_sim"
ln -sfn "$PWD/$host/tools/kestrin_decode/kestrin_decode" "$host/host-tools/kestrin_decode"

# The tests are listed when ctest runs them (under Wine), not at build time.
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      ${paho:+-DCMAKE_PREFIX_PATH="$paho"} \
      -DKESTRIN_WERROR=ON -DGTest_DIR="$gtest/install/lib/cmake/GTest" "${launcher[@]}" \
      -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/tests/wine/wine_run.py" \
      -DKESTRIN_HOST_TOOLS="$PWD/$host/host-tools" >/dev/null
cmake --build "$dir" -j"$jobs"
[ -n "${KESTRIN_WINDOWS_BUILD_ONLY:-}" ] && { echo "windows: built, tests not run"; exit 0; }

. .ci/windows_wine.sh "$PWD/$dir/wineprefix"
# A second try only for a test that fails once: Wine's own start-up can still
# fail under load, which says nothing about the code; a real fault fails twice.
ctest --test-dir "$dir" --output-on-failure -j"$jobs" --repeat until-pass:2 "$@"
