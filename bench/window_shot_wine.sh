#!/usr/bin/env bash
# Both windows under Wine with the widest values, on a virtual X server with
# openbox (title bars, icons), for the pictures in docs/: runs
# window_shot_wine.exe of the Windows build (./run windows) with the Windows
# platform plugin and saves the screen, and each window's own picture, into
# docs/ as *_wine.png.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/windows_env.sh
. .ci/windows_wine.sh "$PWD/build-windows/wineprefix-shots"
out=$(mktemp -d)
trap 'stop_wine; rm -rf "$out"' EXIT
exe="$PWD/build-windows/tests/wine/window_shot_wine.exe"
cp Icon.png "$out/"
(cd "$out" && WINEQT_QPA_PLATFORM=windows "$OLDPWD/tests/wine/wine_run.py" "$exe" 25) &
pid=$!
sleep 20
import -window root "$out/screen.png"
wait "$pid" || true
convert "$out/screen.png" -trim +repage docs/windows_under_wine.png
cp "$out/decoder_window.png" docs/decoder_window_wine.png
cp "$out/configurator_window.png" docs/configurator_window_wine.png
echo "saved docs/windows_under_wine.png, docs/decoder_window_wine.png, docs/configurator_window_wine.png"
