#!/usr/bin/env bash
# Builds the Debian package, installs it the way a user would
# (apt-get install ./kestrin-tools_….deb) and checks what it installed:
#   - every command-line program answers --version and --help from the PATH;
#   - the desktop entries pass desktop-file-validate, one for each window;
#   - each window, started from its entry's working directory on a virtual
#     X server, shows its icon (the window's _NET_WM_ICON, read with xprop,
#     has the size of the Icon.png installed there), and started from an empty
#     folder shows none, which proves that the icon comes from that file.
# The package is removed again at the end, whatever happened, so the stage
# can run any number of times.
#   .ci/package.sh           the package of `./run package` (build-package/)
#   .ci/package.sh FOLDER    the package packed from a build already made in
#                            FOLDER (`./run test`: the main suite's build/,
#                            whose programs the suite has just tested), with
#                            the same install rules, prefix /usr and stripped
set -euo pipefail
cd "$(dirname "$0")/.."

package=kestrin-tools
windows=(Kestrin_Bdecoder Kestrin_Configurator)

fail() {
    echo "package: $*" >&2
    # The virtual X server's own account, when a window could not use it.
    if [ -n "${xvfb_pid:-}" ] && ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "package: Xvfb (pid $xvfb_pid) has ended" >&2
    fi
    if [ -s "${tmp:-}/xvfb.log" ]; then
        echo "package: Xvfb's log:" >&2
        cat "$tmp/xvfb.log" >&2
    fi
    exit 1
}

installed() {
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'
}

remove_package() {
    if installed; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >/dev/null
    fi
}

if [ $# -gt 0 ]; then
    build=$1
    [ -f "$build/CMakeCache.txt" ] || fail "$build is not a build folder"
    # Installs where ./run package's build is configured to, which is also
    # where the desktop entries point (written at install time).
    (cd "$build" && cpack -G DEB -D CPACK_PACKAGING_INSTALL_PREFIX=/usr)
else
    build=build-package
    ./run package
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/${package}_${version}_$(dpkg --print-architecture).deb"
[ -n "$version" ] && [ -f "$deb" ] || fail "no package $deb"

tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    remove_package
    rm -rf "$tmp"
}
trap cleanup EXIT

# A copy left by an interrupted run would make apt-get keep the old files.
remove_package
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
installed || fail "$deb did not install"
mapfile -t files < <(dpkg -L "$package")

# Desktop entries: valid, each naming one of the windows, every window named.
declare -A entry_of  # window program -> its desktop entry
for f in "${files[@]}"; do
    case "$f" in */share/applications/*.desktop) ;; *) continue ;; esac
    desktop-file-validate "$f" || fail "$f: not a valid desktop entry"
    exec_path=$(sed -n 's/^Exec=//p' "$f")
    [ -x "$exec_path" ] || fail "$f: Exec=$exec_path is not an installed program"
    entry_of[$(basename "$exec_path")]=$f
done
for w in "${windows[@]}"; do
    [ -n "${entry_of[$w]:-}" ] || fail "no desktop entry starts $w"
done

# Every other installed program is a command-line tool.
tools=()
for f in "${files[@]}"; do
    case "$f" in */bin/*) ;; *) continue ;; esac
    [ -f "$f" ] && [ -x "$f" ] || continue
    name=$(basename "$f")
    [ "$(command -v "$name")" = "$f" ] || fail "$name: not found on the PATH as $f"
    [ -n "${entry_of[$name]:-}" ] || tools+=("$name")
done
[ ${#tools[@]} -gt 0 ] || fail "no command-line program installed"

for name in "${tools[@]}"; do
    out=$(timeout 10 "$name" --version </dev/null) || fail "$name --version: exit status $?"
    first=$(head -n 1 <<<"$out")
    [[ "$first" == *"$name"* && "$first" == *"$version"* ]] \
        || fail "$name --version: '$first' does not name the program and version $version"
    out=$(timeout 10 "$name" --help </dev/null) || fail "$name --help: exit status $?"
    grep -qi 'usage' <<<"$out" || fail "$name --help: no usage in: $out"
    echo "$name: $first; --help ok"
done

# A virtual X server on a free display; no window manager is needed, the
# icon property is the program's own.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
pids+=("$xvfb_pid")
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$(cat "$tmp/display")"
unset QT_QPA_PLATFORM

# The mapped top-level window of process $1, once it is there.
window_of() {
    local pid=$1 w
    for _ in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || return 1
        for w in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
            xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" || continue
            xwininfo -id "$w" | grep -q 'Map State: IsViewable' && { echo "$w"; return 0; }
        done
        sleep 0.1
    done
    return 1
}

# Starts program $2 in folder $1 and sets icon to its window's icon as
# "width height pixels non-blank-pixels", or to nothing when it has none.
icon_seen() {
    local dir=$1 program=$2 pid w
    (cd "$dir" && exec "$program") >"$tmp/window.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    w=$(window_of "$pid") || fail "$program in $dir: no window ($(cat "$tmp/window.log"))"
    sleep 0.5  # the icon, if any, is set before the window maps; a margin all the same
    icon=$(xprop -id "$w" -f _NET_WM_ICON 32c _NET_WM_ICON \
        | sed -n 's/^_NET_WM_ICON(CARDINAL) = //p' | tr -d ',' \
        | awk '{ blank = 0; for (i = 3; i <= NF; ++i) if ($i == 0) ++blank;
                 print $1, $2, NF - 2, NF - 2 - blank }')
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

png_size() {  # width and height from the PNG header
    od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4,
                                              $5*16777216 + $6*65536 + $7*256 + $8 }'
}

mkdir "$tmp/empty"
for w in "${windows[@]}"; do
    entry=${entry_of[$w]}
    dir=$(sed -n 's/^Path=//p' "$entry")
    program=$(sed -n 's/^Exec=//p' "$entry")
    [ -f "$dir/Icon.png" ] || fail "$entry: no Icon.png in its Path=$dir"
    read -r pw ph < <(png_size "$dir/Icon.png")
    icon_seen "$dir" "$program"
    [ -n "$icon" ] || fail "$w from $dir: no icon, though Icon.png is there"
    read -r width height pixels shown <<<"$icon"
    [ "$width" = "$pw" ] && [ "$height" = "$ph" ] \
        || fail "$w from $dir: icon ${width}x${height}, Icon.png is ${pw}x${ph}"
    [ "$pixels" -ge $((pw * ph)) ] && [ "$shown" -gt 0 ] \
        || fail "$w from $dir: icon of $pixels pixels, $shown not blank"
    icon_seen "$tmp/empty" "$program"
    [ -z "$icon" ] || fail "$w without Icon.png still shows an icon ($icon): the check proves nothing"
    echo "$w: started from $dir, icon ${width}x${height} loaded; none without Icon.png"
done

remove_package
installed && fail "$package still installed after apt-get purge"
for f in "${files[@]}"; do
    [ -d "$f" ] || [ ! -e "$f" ] || fail "$f left behind by apt-get purge"
done
echo "package: $deb installed, checked and removed"
