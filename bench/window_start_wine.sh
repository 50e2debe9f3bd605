#!/usr/bin/env bash
# Start-up time and idle CPU of both windows, Linux build beside the Windows
# ZIP under Wine, on one virtual X server with openbox (bench/window_start.sh
# does the measuring). Needs ./run windows-zip first and a Linux build:
#   bench/window_start_wine.sh LINUX_BUILD_DIR [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(cd "$1" && pwd)
runs=${2:-3}
. .ci/windows_env.sh
. .ci/windows_wine.sh "$PWD/build-windows/wineprefix-bench"
unset WINEPATH
folder=$(ls -d "$PWD"/build-windows/_CPack_Packages/*/ZIP/kestrin-tools-*-win64 | head -n 1)
cd "$folder"  # Icon.png is here; both builds start in the same folder
for w in "Kestrin Binary Messages Decoder:decoder/Kestrin_Bdecoder:Kestrin_Bdecoder" \
         "Kestrin Configurator:configurator/Kestrin_Configurator:Kestrin_Configurator"; do
    IFS=: read -r title program exe <<<"$w"
    echo "== Linux (xcb): $program"
    "$OLDPWD/bench/window_start.sh" "$title" "$runs" "$linux/$program"
    echo "== Wine: $exe.exe"
    "$OLDPWD/bench/window_start.sh" "$title" "$runs" wine "$exe.exe"
done
