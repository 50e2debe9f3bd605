#!/usr/bin/env bash
# The field platform: cross-compiles the whole tree (both windows, every
# program, every test) for 64-bit Windows with MinGW-w64 against Qt for
# Windows, warnings as errors, and runs the whole CTest suite under Wine.
# Every test goes through tests/wine/wine_run.py, which gives a test its
# COM ports (Linux pseudo-terminals mapped into the Wine prefix) and a
# virtual X server for the windows that need a real one. Each GoogleTest
# program runs once, whole, and each of its cases is reported as its own
# test (cmake/wine_tests.cmake).
#   KESTRIN_QT_MINGW_SDK, KESTRIN_CACHE   see .ci/windows_env.sh
#   KESTRIN_WINDOWS_BUILD_ONLY=1          build, run no tests
#   KESTRIN_WINDOWS_TARGETS="a b"         build only these targets (with
#                                         their dependencies) and pass ctest a
#                                         -R for their tests (the programs not
#                                         built are tests <program>_NOT_BUILT)
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/windows_env.sh

dir=build-windows
# Compilers one per core; the suite under Wine two tests at a time, the
# setting it has been shown to run reliably at.
build_jobs=$(nproc)
jobs=2
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The Linux simulator and decoder, for the end-to-end test (tests/wine/):
# the main suite's build has them (brought up to date here, nothing to do
# after `./run test`'s main suite); a separate host build only without it.
host=build
if [ ! -f "$host/CMakeCache.txt" ]; then
    host=build-windows-host
    cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BUILD_TESTS=OFF "${launcher[@]}" \
        >/dev/null
fi
cmake --build "$host" -j"$build_jobs" --target kestrin_sim kestrin_decode
mkdir -p "$host/host-tools"
ln -sfn "$PWD/$host/tools/kestrin_sim/kestrin_sim" "$host/host-tools/kestrin_sim"
ln -sfn "$PWD/$host/tools/kestrin_decode/kestrin_decode" "$host/host-tools/kestrin_decode"

# The launcher runs under the system's Python: a per-user shim (pyenv) costs
# a shell script per start, and each case's report is one.
python=/usr/bin/python3
[ -x "$python" ] || python="$(command -v python3)"
# The tests are listed when ctest runs them (under Wine), not at build time.
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      ${paho:+-DCMAKE_PREFIX_PATH="$paho"} \
      -DKESTRIN_WERROR=ON -DGTest_DIR="$gtest/install/lib/cmake/GTest" "${launcher[@]}" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$python;$PWD/tests/wine/wine_run.py" \
      -DKESTRIN_HOST_TOOLS="$PWD/$host/host-tools" >/dev/null
targets=()
for t in ${KESTRIN_WINDOWS_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j"$build_jobs" "${targets[@]}"
[ -n "${KESTRIN_WINDOWS_BUILD_ONLY:-}" ] && { echo "windows: built, tests not run"; exit 0; }

. .ci/windows_wine.sh "$PWD/$dir/wineprefix"
# No second tries here: wine_run.py tries again only when Wine itself did not
# start a program; a test that fails is reported.
PYTHONDONTWRITEBYTECODE=1 ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
