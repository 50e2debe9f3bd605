#!/usr/bin/env bash
# kestrin_report on a month of data: 30 days of 1 Hz ECEF_POS_VELOCITY_STATUS
# frames from the simulator (tests/report/make_sim_capture, 2.6 M frames,
# about 174 MB), reported whole, as one hour of it (--from/--to), and whole
# against the month's truth (2.6 M epochs with velocity, about 190 MB). For
# each: wall and CPU time, peak resident memory (/usr/bin/time -v) and the
# size of the page. The capture is made once and kept in the work folder
# given (default: a temporary one, removed at the end). On a shared machine
# the wall clock includes other people's work; CPU time is what the program
# costs.
#   bench/kestrin_report_month.sh [BUILD_DIR [WORK_DIR]]     (default: build)
# KESTRIN_REPORT=PROGRAM measures another build of kestrin_report (an older
# one, for a comparison) on the same files.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
report="${KESTRIN_REPORT:-$build/tools/kestrin_report/kestrin_report}"
make_capture="$build/tests/report/make_sim_capture"
for p in "$report" "$make_capture"; do
    [ -x "$p" ] || { echo "build kestrin_report and make_sim_capture in $build first" >&2; exit 1; }
done
source "$here/bench/report_bench.sh"
report_work_dir "${2:-}"
month="$work/month.bin"
if [ ! -s "$month" ]; then
    "$make_capture" $((30 * 86400)) > "$month"
fi
truth="$work/month_truth.csv"
if [ ! -s "$truth" ]; then
    "$make_capture" --truth $((30 * 86400)) > "$truth"
fi
cat "$month" "$truth" > /dev/null  # from the page cache, as a second look would be

printf '%-16s %12s %7s %7s %12s %10s\n' report input_bytes wall_s cpu_s peak_RSS_kB html_bytes
run() {
    local name="$1"
    shift
    measured "$work/time.txt" "$report" --week-era 2 -o "$work/month.html" "$@" "$month"
    [ "$status" = 0 ] || { echo "$name: kestrin_report ended with status $status" >&2; exit 1; }
    printf '%-16s %12d %7s %7s %12s %10d\n' "$name" "$(stat -c %s "$month")" "$wall" "$cpu" \
        "$rss" "$(stat -c %s "$work/month.html")"
}
run "30 days"
# The 15th day, 12:00 to 13:00 GPS time: the simulated run starts at TOW 86400
# of week 2348, so its 15th day begins at TOW 86400 of week 2350.
run "one hour" --from 2350/129600 --to 2350/133200
run "30 days, truth" --truth "$truth"
