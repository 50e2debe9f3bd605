#!/usr/bin/env bash
# kestrin_report end to end: 1-hour and 12-hour runs of 1 Hz
# ECEF_POS_VELOCITY_STATUS frames from the simulator, as a capture and as the
# decoder's log of it. For each: the time to write the report and its peak
# resident memory (/usr/bin/time -v), the size of the HTML, and how long
# headless Chromium takes to show the page (the page's own marks: milliseconds
# from navigation start until every plot has drawn, and of those the ones
# spent drawing; the plots draw while the page loads, so --dump-dom waits for
# them without a virtual time budget). On a shared machine the
# wall clock includes other people's work; CPU time is what the program costs.
#   bench/kestrin_report_e2e.sh [BUILD_DIR]     (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
report="$build/tools/kestrin_report/kestrin_report"
make_capture="$build/tests/report/make_sim_capture"
decode="$build/tools/kestrin_decode/kestrin_decode"
chromium="${KESTRIN_CHROMIUM:-/usr/bin/chromium}"
for p in "$report" "$make_capture" "$decode"; do
    [ -x "$p" ] || { echo "build kestrin_report, make_sim_capture and kestrin_decode in $build first" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf '%-5s %-8s %10s %7s %7s %12s %10s %8s %8s\n' run input bytes wall_s cpu_s peak_RSS_kB \
    html_bytes shown_ms draw_ms
for hours in 1 12; do
    seconds=$((hours * 3600))
    "$make_capture" "$seconds" > "$work/run.bin"
    "$decode" -o "$work/run.csv" "$work/run.bin"
    for input in run.bin run.csv; do
        in="$work/$input"
        cat "$in" > /dev/null
        /usr/bin/time -v -o "$work/time.txt" "$report" -o "$work/run.html" "$in" > /dev/null
        wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
               for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$work/time.txt")
        cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$work/time.txt")
        rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
        shown=- draw=-
        if [ -x "$chromium" ]; then
            "$chromium" --headless --no-sandbox --disable-gpu --no-first-run \
                   --disable-background-networking --disable-component-update --disable-sync \
                   --user-data-dir="$work/profile" --window-size=1280,2000 \
                   --dump-dom "file://$work/run.html" 2>/dev/null > "$work/dom.html"
            shown=$(sed -n 's/.*data-report-ms="\([0-9]*\)".*/\1/p' "$work/dom.html" | head -1)
            draw=$(sed -n 's/.*data-report-draw-ms="\([0-9]*\)".*/\1/p' "$work/dom.html" | head -1)
        fi
        printf '%-5s %-8s %10d %7s %7s %12s %10d %8s %8s\n' "${hours}h" "${input#run.}" \
            "$(stat -c %s "$in")" "$wall" "$cpu" "$rss" "$(stat -c %s "$work/run.html")" \
            "${shown:--}" "${draw:--}"
    done
done
