#!/usr/bin/env bash
# kestrin_report on a thermal-vacuum campaign: three units (EM, FM1, FM2),
# 14 days of 1 Hz ECEF_POS_VELOCITY_STATUS frames each (kestrin_sim
# --capture: four cycles between -40 and +50 C with 1-day dwells and 6-hour
# ramps, a reset every 6 h, power cycles at day 3 and 7; FM2 loses lock
# above 50 C), reported side by side on one page with limits. Prints the
# wall and CPU time, the peak resident memory (/usr/bin/time -v) and the
# page's size, then the same for one unit alone; then one unit soaking at
# one set-point for 14 days beside one soaking for 2 days (one plateau as
# long as the run): memory is the page's, not the plateau's, so the two
# peaks are about the same. The captures are made once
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
source "$here/bench/report_bench.sh"
report_work_dir "${2:-}"
cd "$work"
for unit in EM FM1 FM2; do
    if [ ! -s "$unit.bin" ]; then
        extra=()
        [ "$unit" = FM2 ] && extra=(--lose-lock-above 50)
        /usr/bin/time -f "$unit capture: %e s wall, %U+%S s CPU, %M kB" "$sim" --capture "$unit.bin" \
            --span 14d --unit "$unit" --thermal cycle:-40:50:4:1d:6h --resets-every 6h \
            --power-cycles 3d,7d "${extra[@]}" 2>&1 | grep -v "start at"
    fi
done
for days in 14 2; do
    if [ ! -s "soak$days.bin" ]; then
        printf '0,40\n%d,40\n' $((days * 86400)) > "soak$days.csv"
        /usr/bin/time -f "soak $days d capture: %e s wall, %U+%S s CPU, %M kB" "$sim" \
            --capture "soak$days.bin" --span "${days}d" --unit SOAK --thermal "soak$days.csv" \
            --resets-every 6h 2>&1 | grep -v "start at"
    fi
done
# From the page cache, as a second look would be.
cat EM.bin FM1.bin FM2.bin soak14.bin soak2.bin > /dev/null
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %12s %7s %7s %12s %10s %6s\n' report input_bytes wall_s cpu_s peak_RSS_kB html_bytes status
run() {
    local name="$1" bytes="$2"
    shift 2
    measured time.txt "$report" -o tvac.html "$@"
    printf '%-16s %12d %7s %7s %12s %10d %6d\n' "$name" "$bytes" "$wall" "$cpu" "$rss" \
        "$(stat -L -c %s tvac.html)" "$status"
}
all=$(($(stat -L -c %s EM.bin) + $(stat -L -c %s FM1.bin) + $(stat -L -c %s FM2.bin)))
run "3 units, 14 d" "$all" EM.bin FM1.bin FM2.bin --json tvac.json --limit availability-min=95 \
    --limit current-slope=10 --limit current-max=160 --limit cn0-drop=6
run "1 unit, 14 d" "$(stat -L -c %s FM1.bin)" FM1.bin
run "soak, 14 d" "$(stat -L -c %s soak14.bin)" soak14.bin
run "soak, 2 d" "$(stat -L -c %s soak2.bin)" soak2.bin
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
