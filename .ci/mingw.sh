#!/usr/bin/env bash
# Cross-compiles the Qt-free part (the cores, kestrin_decode and the tests
# that need no Qt) for 64-bit Windows with MinGW-w64 and, where Wine is
# installed, runs those tests under Wine.
#   KESTRIN_MINGW_NO_WINE=1   build only
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-mingw
toolchain="$PWD/cmake/toolchain-mingw64.cmake"
jobs=2

# GoogleTest from Debian's sources, built once with the cross compiler.
gtest="$PWD/$dir/googletest"
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest/install" \
          -DBUILD_GMOCK=OFF -Dgtest_force_shared_crt=ON >/dev/null
    cmake --build "$gtest/build" -j"$jobs" --target install >/dev/null
fi

# Tests are listed when ctest runs them, not at build time, so the build
# needs no Wine.
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DKESTRIN_WITH_QT=OFF -DKESTRIN_WERROR=ON -DGTest_DIR="$gtest/install/lib/cmake/GTest" \
      -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$dir" -j"$jobs"

wine=$(sed -n 's/^KESTRIN_WINE:FILEPATH=//p' "$dir/CMakeCache.txt")
if [ -n "${KESTRIN_MINGW_NO_WINE:-}" ] || [ -z "$wine" ] || [ ! -x "$wine" ]; then
    echo "mingw: built; Wine not installed, Windows tests not run"
    exit 0
fi
export WINEPREFIX="$PWD/$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One persistent server for the whole run: left to itself it exits between
# tests, and a test starting just then loses its connection ("wine client
# error: recvmsg"). The first start creates the prefix; the server is stopped
# at the end.
wineserver="$(dirname "$wine")/wineserver"
mkdir -p "$WINEPREFIX"
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" cmd /c exit >/dev/null 2>&1 || true
# A second try only for a test that fails once: Wine's own start-up can still
# fail under load, which says nothing about the code; a real fault fails twice.
ctest --test-dir "$dir" --output-on-failure -j"$jobs" --repeat until-pass:2
