#!/usr/bin/env bash
# The whole test suite, GUI tests included (offscreen), built with
# AddressSanitizer (leak checking on) and UndefinedBehaviorSanitizer.
# Any report fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-asan
flags="-O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Line tables only (-g1): every frame of a report keeps its function, file
# and line, and the sanitizers name the variable a bad access hits from their
# own records; the full debug information of -g (locals, types) would only
# double the compile time at -O1.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKESTRIN_WERROR=ON \
      -DKESTRIN_WITH_QT=ON -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null

# Test discovery runs the test programs at build time, so the options hold
# for the build too.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
cmake --build "$dir" -j"$(nproc)" "$@"
# The tests' scratch folders in a folder of this run's own (short: some tests
# bind Unix sockets there), so that another suite running on this machine
# never shares one.
tmp=$(mktemp -d /tmp/kestrin.XXXXXX)
chmod 755 "$tmp"  # gpsd, in the tests, runs as its own user
trap 'rm -rf "$tmp"' EXIT
TEST_TMPDIR="$tmp" ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
