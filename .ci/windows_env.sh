# Sourced by the Windows stages (.ci/windows.sh, .ci/windows_zip.sh): where
# the Qt for Windows SDK is, unpacked once into a cache outside the clone,
# and GoogleTest cross-built once beside it.
#   KESTRIN_QT_MINGW_SDK   the SDK tarball, or the folder that holds it
#                          (default: ../shared/toolchains beside the project)
#   KESTRIN_CACHE          where it is unpacked (default: ~/.cache/kestrin)
sdk_name=qt-6.4.2-mingw-w64-x86_64
sdk_source="${KESTRIN_QT_MINGW_SDK:-$PWD/../shared/toolchains}"
[ -d "$sdk_source" ] && sdk_source="$sdk_source/$sdk_name.tar.xz"
if [ ! -f "$sdk_source" ]; then
    echo "windows: no Qt for Windows SDK at $sdk_source (set KESTRIN_QT_MINGW_SDK)" >&2
    exit 1
fi
# Named by its real path: clones beside each other share one unpacked SDK
# instead of each unpacking it again (under the feet of another's build).
sdk_source="$(realpath "$sdk_source")"
cache="${KESTRIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrin}"
sdk="$cache/$sdk_name"
# One unpacking at a time: stages of other clones share the cache.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
# The stamp names the tarball it came from: a new tarball is unpacked again.
sdk_stamp="$(stat -c '%s %Y' "$sdk_source") $sdk_source"
if [ "$(cat "$sdk/.unpacked" 2>/dev/null)" != "$sdk_stamp" ]; then
    echo "windows: unpacking $sdk_source into $cache"
    rm -rf "$sdk" && mkdir -p "$cache"
    tar -xJf "$sdk_source" -C "$cache"
    echo "$sdk_stamp" >"$sdk/.unpacked"
fi
toolchain="$sdk/lib/cmake/Qt6/qt.toolchain.cmake"

# GoogleTest from Debian's sources, built once with the same cross compiler.
gtest="$cache/googletest-mingw"
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja \
          -DCMAKE_TOOLCHAIN_FILE="$sdk/mingw-w64-x86_64.cmake" \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest/install" \
          -DBUILD_GMOCK=OFF -Dgtest_force_shared_crt=ON >/dev/null
    cmake --build "$gtest/build" -j2 --target install >/dev/null
fi
flock -u 9
exec 9>&-

# Windows paths of Linux folders, as Wine sees them (drive Z: is /).
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# The MQTT client (Eclipse Paho C/C++ with OpenSSL) for Windows, from the
# same folder, unpacked beside Qt; kestrin_decode --mqtt and kestrin_archive
# link it. Given to CMake as a prefix (qt.toolchain.cmake makes it a find root).
paho_name=paho-mqtt-1.3.12-mingw-w64-x86_64
paho_source="$(dirname "$sdk_source")/$paho_name.tar.xz"
paho="$cache/$paho_name"
if [ -f "$paho_source" ]; then
    paho_stamp="$(stat -c '%s %Y' "$paho_source") $paho_source"
    if [ "$(cat "$paho/.unpacked" 2>/dev/null)" != "$paho_stamp" ]; then
        echo "windows: unpacking $paho_source into $cache"
        rm -rf "$paho" && mkdir -p "$cache"
        tar -xJf "$paho_source" -C "$cache"
        echo "$paho_stamp" >"$paho/.unpacked"
    fi
else
    echo "windows: no $paho_source: the Windows build has no MQTT (kestrin_archive, --mqtt)" >&2
fi
