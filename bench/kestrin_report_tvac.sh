#!/usr/bin/env bash
# kestrin_report on a thermal-vacuum campaign: three units (EM, FM1, FM2),
# 14 days of 1 Hz ECEF_POS_VELOCITY_STATUS frames each (kestrin_sim
# --capture: four cycles between -40 and +50 C with 1-day dwells and 6-hour
# ramps, a reset every 6 h, power cycles at day 3 and 7; FM2 loses lock
# above 50 C), reported side by side on one page with limits. Prints the
# wall and CPU time, the peak resident memory (/usr/bin/time -v) and the
# page's size, then the same for one unit alone. The captures are made once
# and kept in the work folder given (default: a temporary one, removed at
# the end). On a shared machine the wall clock includes other people's work;
# the load average is printed before and after.
#   bench/kestrin_report_tvac.sh [BUILD_DIR [WORK_DIR]]     (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
report="$build/tools/kestrin_report/kestrin_report"
sim="$build/tools/kestrin_sim/kestrin_sim"
for p in "$report" "$sim"; do
    [ -x "$p" ] || { echo "build kestrin_report and kestrin_sim in $build first" >&2; exit 1; }
done
if [ -n "${2:-}" ]; then
    work="$2"
    mkdir -p "$work"
else
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
fi
cd "$work"
for unit in EM FM1 FM2; do
    if [ ! -s "$unit.bin" ]; then
        extra=()
        [ "$unit" = FM2 ] && extra=(--lose-lock-above 50)
        /usr/bin/time -f "$unit capture: %e s wall, %U+%S s CPU, %M kB" "$sim" --capture "$unit.bin" \
            --span 14d --unit "$unit" --thermal cycle:-40:50:4:1d:6h --resets-every 6h \
            --power-cycles 3d,7d "${extra[@]}" 2>&1 | grep -v "start at"
    fi
    cat "$unit.bin" > /dev/null  # from the page cache, as a second look would be
done
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %12s %7s %7s %12s %10s %6s\n' report input_bytes wall_s cpu_s peak_RSS_kB html_bytes status
run() {
    local name="$1" bytes="$2"
    shift 2
    local status=0
    /usr/bin/time -v -o time.txt "$report" -o tvac.html "$@" > /dev/null || status=$?
    local wall cpu rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
           for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' time.txt)
    cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' time.txt)
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
    printf '%-16s %12d %7s %7s %12s %10d %6d\n' "$name" "$bytes" "$wall" "$cpu" "$rss" \
        "$(stat -c %s tvac.html)" "$status"
}
all=$(($(stat -c %s EM.bin) + $(stat -c %s FM1.bin) + $(stat -c %s FM2.bin)))
run "3 units, 14 d" "$all" EM.bin FM1.bin FM2.bin --json tvac.json --limit availability-min=95 \
    --limit current-slope=10 --limit current-max=160 --limit cn0-drop=6
run "1 unit, 14 d" "$(stat -c %s FM1.bin)" FM1.bin
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
