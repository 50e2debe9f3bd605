#!/usr/bin/env bash
# Checks what the Windows packages carry and the installer as a user meets it,
# under Wine on a fresh prefix (usage: ZIP SETUP.EXE VERSION; run by
# .ci/windows_zip.sh):
#   - the ZIP and the installed folder both hold the Windows readme, the
#     third-party notices naming every DLL shipped, the licence texts, the
#     written offer, and docs whose links work where they lie;
#   - per installation mode (for the current user alone, then for all users
#     into a folder whose name needs Unicode): a silent install (/S), each
#     window started as its Start-menu shortcut says (target, working folder,
#     icon read from the .lnk) and shown with its icon, then a silent
#     uninstall that leaves no file, shortcut or registry key behind.
set -euo pipefail
cd "$(dirname "$0")/.."
zip=$(realpath "$1") setup=$(realpath "$2") version=$3
name="kestrin-tools-$version-win64"
tmp=$(mktemp -d)
fail() { echo "windows-installer: $*" >&2; exit 1; }
[ -f "$setup" ] || fail "no installer $setup"

check_contents() {  # $1: the folder as shipped
    local f=$1 file dll
    for file in README-Windows.txt THIRD-PARTY-NOTICES.txt WRITTEN-OFFER.txt kestrin.ico Icon.png \
                doc/README.md LICENSES/qtbase/LGPL-3.0-only.txt LICENSES/qtbase/GPL-3.0-only.txt \
                LICENSES/qtserialport/LGPL-3.0-only.txt LICENSES/mingw-w64/gcc-runtime.copyright \
                LICENSES/mingw-w64/mingw-w64.copyright LICENSES/mingw-w64/GPL-3.0.txt; do
        [ -s "$f/$file" ] || fail "$f: no $file"
    done
    while IFS= read -r dll; do
        grep -qiF "$(basename "$dll")" "$f/THIRD-PARTY-NOTICES.txt" \
            || fail "$f: $(basename "$dll") is shipped but not in THIRD-PARTY-NOTICES.txt"
    done < <(find "$f" -iname '*.dll')
    grep -q 'three years' "$f/WRITTEN-OFFER.txt" || fail "$f: WRITTEN-OFFER.txt offers nothing"
    python3 - "$f/doc" <<'PY' || fail "$f: broken links in doc/"
import os, re, sys
doc, bad = sys.argv[1], []
for name in sorted(os.listdir(doc)):
    if name.endswith(".md"):
        text = open(os.path.join(doc, name), encoding="utf-8").read()
        for link in re.findall(r"\]\(([^)#\s]+)", text):
            if "://" not in link and not os.path.exists(os.path.join(doc, link)):
                bad.append("%s: %s" % (name, link))
print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad else 0)
PY
}

mkdir "$tmp/unpacked"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    "$zip" "$tmp/unpacked"
check_contents "$tmp/unpacked/$name"
echo "windows-installer: the ZIP carries the readme, notices, licences, offer and working doc links"

. .ci/windows_env.sh
. .ci/windows_wine.sh "$tmp/prefix"
unset WINEPATH WINEQT_QPA_FONTDIR
trap 'stop_wine; rm -rf "$tmp"' EXIT
# No Linux menu entries from the shortcuts: nothing outside the prefix.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d" WINEDEBUG=-all
drive_c="$WINEPREFIX/drive_c"
unix_of() {  # a Windows path on drive C: as a Linux path
    local p=${1//\\//}
    printf '%s/%s' "$drive_c" "${p#[Cc]:/}"
}

# The window Wine made for a program's top-level window, by its title.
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

registry_key() { wine reg query "$1" >/dev/null 2>&1; }
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrin Tools'

for mode in CurrentUser AllUsers; do
    case $mode in
        CurrentUser)
            args=(/S /CurrentUser) hive=HKCU
            menu="$drive_c/users/${USER:-$(id -un)}/AppData/Roaming/Microsoft/Windows/Start Menu/Programs" ;;
        AllUsers)
            # A folder name outside ASCII, as a user may choose (/D comes last,
            # unquoted, by NSIS's rule).
            args=(/S /AllUsers "/D=C:\\Kestrin Tools ü") hive=HKLM
            menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" ;;
    esac
    before=$(find "$drive_c" -mindepth 1 | sort)
    path_before=$(wine reg query 'HKCU\Environment' /v PATH 2>/dev/null | tr -d '\r' || true)
    timeout 300 wine "$setup" "${args[@]}" || fail "$mode: the installer ended with status $?"
    registry_key "$hive\\$uninstall_key" || fail "$mode: no uninstall entry in $hive (Apps)"
    uninstaller=$(wine reg query "$hive\\$uninstall_key" /v UninstallString | tr -d '\r' \
        | sed -n 's/.*REG_SZ *//p' | tr -d '"')
    installed=$(unix_of "$(dirname "${uninstaller//\\//}")")
    [ -d "$installed" ] || fail "$mode: no folder $installed"
    check_contents "$installed"
    echo "windows-installer: $mode: installed in $installed"

    for title in "Kestrin Binary Messages Decoder" "Kestrin Configurator"; do
        lnk="$menu/Kestrin Tools/$title.lnk"
        [ -f "$lnk" ] || fail "$mode: no shortcut '$lnk'"
        mapfile -t link < <(python3 .ci/windows_installer.py "$lnk")
        target=$(unix_of "${link[0]}") folder=$(unix_of "${link[1]}")
        [ -f "$target" ] || fail "$mode: '$title' points to ${link[0]}, which is not there"
        [ -f "$folder/Icon.png" ] || fail "$mode: '$title' starts in ${link[1]}, which has no Icon.png"
        [[ "${link[2]}" == *kestrin.ico* ]] || fail "$mode: '$title' has no icon (${link[2]})"
        (cd "$folder" && exec timeout 120 wine "$target") >"$tmp/out" 2>"$tmp/err" &
        pid=$!
        w=$(window_titled "$title" "$pid") || fail "$mode: '$title' shows no window ($(cat "$tmp/err"))"
        sleep 1
        lit=$(xprop -id "$w" -f _NET_WM_ICON 32c _NET_WM_ICON | sed -n 's/^_NET_WM_ICON(CARDINAL) = //p' \
            | tr -d ',' | awk '{ s = 0; for (i = 3; i <= NF; ++i) if ($i != 0) ++s; print s }')
        kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
        wine cmd /c "taskkill /f /im $(basename "$target")" >/dev/null 2>&1 || true
        [ "${lit:-0}" -gt 0 ] || fail "$mode: '$title' started from its shortcut shows no icon"
        echo "windows-installer: $mode: '$title' started from its shortcut, with its icon"
    done

    # The uninstaller copies itself away and runs from there: wait for its
    # work, bounded, rather than for the first process.
    timeout 300 wine "$(unix_of "${uninstaller//\\//}")" /S "/$mode" || fail "$mode: uninstall failed"
    for _ in $(seq 300); do
        [ -d "$installed" ] || [ -d "$menu/Kestrin Tools" ] || registry_key "$hive\\$uninstall_key" \
            || break
        sleep 0.2
    done
    [ ! -e "$installed" ] || fail "$mode: $installed is left after the uninstall: $(find "$installed")"
    [ ! -e "$menu/Kestrin Tools" ] \
        || fail "$mode: the Start-menu folder is left after the uninstall: $(ls -A "$menu/Kestrin Tools")"
    ! registry_key "$hive\\$uninstall_key" || fail "$mode: the uninstall entry is left in $hive"
    ! registry_key "$hive\\Software\\Kestrin tools" || fail "$mode: Software\\Kestrin tools is left in $hive"
    path_after=$(wine reg query 'HKCU\Environment' /v PATH 2>/dev/null | tr -d '\r' || true)
    [ "$path_before" = "$path_after" ] || fail "$mode: the PATH changed: $path_after"
    after=$(find "$drive_c" -mindepth 1 | sort)
    left=$(comm -13 <(echo "$before") <(echo "$after") | grep -iE 'kestrin' || true)
    [ -z "$left" ] || fail "$mode: the uninstall left: $left"
    echo "windows-installer: $mode: uninstalled, nothing left behind"
done
echo "windows-installer: $setup checked"
