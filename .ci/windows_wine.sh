# Sourced with a prefix folder as $1: a Wine prefix, a virtual X server with a
# window manager, and the environment the Windows programs need under Wine.
# Everything started here is stopped when the sourcing script exits.
export WINEPREFIX="$1" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
# Qt's and the MinGW runtime's DLLs come from the SDK; Qt then finds its
# plugins in the SDK too. Paho's and OpenSSL's (kestrin_decode --mqtt,
# kestrin_archive) from the Paho SDK, when the build has it.
export WINEPATH="$(winpath "$sdk/bin")"
if [ -n "${paho:-}" ] && [ -d "$paho/bin" ]; then
    WINEPATH="$WINEPATH;$(winpath "$paho/bin")"
fi
# The offscreen platform draws text with FreeType and finds no fonts unless
# told where they are (one folder, not searched below): DejaVu, the Linux
# desktop's font, and Open Sans, which the text-fit test uses in place of
# Segoe UI. Qt Test writes its log to stderr, not to the debugger.
fonts="$WINEPREFIX/kestrin-fonts"
mkdir -p "$fonts"
ln -sf /usr/share/fonts/truetype/dejavu/*.ttf /usr/share/fonts/truetype/open-sans/*.ttf "$fonts/"
export WINEQT_QPA_FONTDIR="$(winpath "$fonts")"
export WINEQT_FORCE_STDERR_LOGGING=1
export KESTRIN_WINE="$(command -v wine)"
wineserver="$(command -v wineserver)"

x_display=""
stop_wine() {
    "$wineserver" -k 2>/dev/null || true
    [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap stop_wine EXIT

# Windows that need a real platform (not offscreen) show on this server, with
# openbox so that they get a title bar and an icon like on a desktop. The
# server picks a free display itself and says which (-displayfd): no race
# with another run choosing the same number.
x_display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$x_display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do [ -s "$x_display_file" ] && break; sleep 0.1; done
[ -s "$x_display_file" ] && x_display=":$(cat "$x_display_file")"
rm -f "$x_display_file"
[ -n "$x_display" ] || { echo "windows: no virtual X server" >&2; exit 1; }
export DISPLAY="$x_display"
openbox >/dev/null 2>&1 &
wm_pid=$!

# One persistent server for the whole run: left to itself it exits between
# tests, and a test starting just then loses its connection ("wine client
# error: recvmsg"). The first start creates the prefix.
# Its standard error goes to a file: each time a COM port's pseudo-terminal
# hangs up, wineserver (which has the port open) gets SIGHUP and writes a
# dump of all its objects, thousands of lines that say nothing of the tests.
mkdir -p "$WINEPREFIX"
"$wineserver" -p 2>"$WINEPREFIX/wineserver.log"
wine cmd /c exit >/dev/null 2>&1 || true
# Wine's own stand-ins for the Windows UI fonts (fonts-wine: Tahoma, which
# Wine's dialog font "MS Shell Dlg" maps to, and the symbol fonts) are never
# loaded by Debian's Wine 8: it looks for them in "/usr/share/wine/../fonts",
# a path it cannot open. Without them Qt finds no "MS Shell Dlg" among the
# families and takes the first one it has, a serif (C059). The prefix's own
# font folder, which Wine reads at every start, gets them as on Windows.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
ln -sf /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
