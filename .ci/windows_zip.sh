#!/usr/bin/env bash
# Builds kestrin-tools-<version>-win64.zip (a Release cross build without
# tests, installed with its DLLs placed by cmake/deploy_qt.cmake, packed by
# CPack) and checks it the way a user meets it: unpacked into a fresh folder
# on a fresh Wine prefix that knows nothing of the SDK,
#   - every command-line program answers --version with its name and version;
#   - each window started from that folder shows on the X server with its icon;
#   - no DLL is missing: Wine's loader errors fail the check, and every start
#     has a time-out, because a missing DLL makes Wine hang or show a dialog.
#   KESTRIN_QT_MINGW_SDK, KESTRIN_CACHE   see .ci/windows_env.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/windows_env.sh

dir=build-windows-zip
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      ${paho:+-DCMAKE_PREFIX_PATH="$paho"} \
      -DKESTRIN_WERROR=ON -DKESTRIN_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$dir" -j2
(cd "$dir" && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
name="kestrin-tools-$version-win64"
zip="$dir/$name.zip"
[ -f "$zip" ] || { echo "windows-zip: no $zip" >&2; exit 1; }
echo "windows-zip: $zip ($(du -h "$zip" | cut -f1))"

tmp=$(mktemp -d)
fail() { echo "windows-zip: $*" >&2; exit 1; }
# A fresh prefix, and no WINEPATH: the folder must hold all it needs.
. .ci/windows_wine.sh "$tmp/prefix"
unset WINEPATH WINEQT_QPA_FONTDIR
trap 'stop_wine; rm -rf "$tmp"' EXIT
# Loader errors only: a DLL that cannot be found or loaded is named there.
export WINEDEBUG=-all,err+module
mkdir "$tmp/unpacked"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    "$zip" "$tmp/unpacked"
folder="$tmp/unpacked/$name"
[ -d "$folder" ] || fail "the ZIP has no folder $name"
ls "$folder"

loader_ok() {  # $1: stderr file of a start
    ! grep -E 'err:module|not found|could not load|Library .* which is needed' "$1"
}

windows=(Kestrin_Bdecoder Kestrin_Configurator)
for exe in "$folder"/*.exe; do
    program=$(basename "$exe" .exe)
    [[ " ${windows[*]} " == *" $program "* ]] && continue
    out=$(cd "$folder" && timeout 60 wine "$program.exe" --version 2>"$tmp/err" </dev/null) \
        || fail "$program.exe --version: exit status $? ($(cat "$tmp/err"))"
    loader_ok "$tmp/err" || fail "$program.exe: a DLL is missing"
    first=$(head -n 1 <<<"$out" | tr -d '\r')
    [[ "$first" == *"$program"* && "$first" == *"$version"* ]] \
        || fail "$program.exe --version: '$first' does not name the program and version $version"
    echo "$program.exe: $first"
done

# The window Wine made for the program's top-level window, by its title.
window_titled() {
    local title=$1 pid=$2 w
    for _ in $(seq 600); do
        kill -0 "$pid" 2>/dev/null || return 1
        w=$(xwininfo -root -tree | grep -F "\"$title\"" | awk '{print $1}' | head -n 1)
        if [ -n "$w" ] && xwininfo -id "$w" | grep -q 'Map State: IsViewable'; then
            echo "$w"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

for program in "${windows[@]}"; do
    [ -f "$folder/$program.exe" ] || fail "no $program.exe in the ZIP"
    case $program in
        Kestrin_Bdecoder) title="Kestrin Binary Messages Decoder" ;;
        Kestrin_Configurator) title="Kestrin Configurator" ;;
    esac
    (cd "$folder" && exec timeout 120 wine "$program.exe") >"$tmp/out" 2>"$tmp/err" &
    pid=$!
    w=$(window_titled "$title" "$pid") \
        || fail "$program.exe: no window '$title' ($(cat "$tmp/out" "$tmp/err"))"
    sleep 1
    icon=$(xprop -id "$w" -f _NET_WM_ICON 32c _NET_WM_ICON | sed -n 's/^_NET_WM_ICON(CARDINAL) = //p' \
        | tr -d ',' | awk '{ s = 0; for (i = 3; i <= NF; ++i) if ($i != 0) ++s; print $1, $2, s }')
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    wine cmd /c "taskkill /f /im $program.exe" >/dev/null 2>&1 || true
    loader_ok "$tmp/err" || fail "$program.exe: a DLL is missing"
    read -r iw ih lit <<<"${icon:-0 0 0}"
    [ "${lit:-0}" -gt 0 ] || fail "$program.exe: the window shows no icon"
    echo "$program.exe: window '$title' with a ${iw}x${ih} icon"
done
# The check itself: with a runtime DLL taken out, a program must fail it
# within the time-out, not pass or hang.
cp -r "$folder" "$tmp/broken"
rm "$tmp/broken/libwinpthread-1.dll"
if (cd "$tmp/broken" && timeout 60 wine kestrin_decode.exe --version 2>"$tmp/err" </dev/null) \
    && loader_ok "$tmp/err" >/dev/null; then
    fail "a folder without libwinpthread-1.dll passed the check"
fi
echo "windows-zip: without libwinpthread-1.dll the check fails, as it must"
echo "windows-zip: $zip checked"
# The installer beside it, and what both carry (licences, readme, docs).
.ci/windows_installer.sh "$zip" "$dir/$name-setup.exe" "$version"
