#!/usr/bin/env bash
# kestrin_decode end to end: makes 10 MB and 100 MB captures (a mixed one and
# one of status frames only), decodes each to records and to JSON, and prints
# throughput and peak resident memory as measured by /usr/bin/time -v. On a
# shared machine the wall clock includes other people's work; MB/s by CPU
# time (user + system) is what the program itself costs.
#   bench/kestrin_decode_e2e.sh [BUILD_DIR]     (default: build-bench)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-bench}"
decode="$build/tools/kestrin_decode/kestrin_decode"
make_capture="$build/bench/make_capture"
[ -x "$decode" ] && [ -x "$make_capture" ] || {
    echo "build kestrin_decode and make_capture in $build first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf '%-8s %-7s %-8s %10s %8s %8s %9s %9s %12s\n' capture mix output bytes wall_s cpu_s \
    MB/s_wall MB/s_cpu peak_RSS_kB
for mb in 10 100; do
    for mix in mixed status; do
        cap="$work/capture.bin"
        "$make_capture" "$mb" "$mix" > "$cap"
        size=$(stat -c %s "$cap")
        cat "$cap" > /dev/null  # from the page cache, as a re-decode would read it
        for mode in records json; do
            args=()
            [ "$mode" = json ] && args=(--json)
            /usr/bin/time -v -o "$work/time.txt" "$decode" "${args[@]}" "$cap" > /dev/null
            secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
                   for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$work/time.txt")
            cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' \
                  "$work/time.txt")
            rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
            rate=$(awk -v b="$size" -v s="$secs" 'BEGIN {printf "%.1f", b / 1e6 / s}')
            rate_cpu=$(awk -v b="$size" -v s="$cpu" 'BEGIN {printf "%.1f", b / 1e6 / s}')
            printf '%-8s %-7s %-8s %10d %8s %8s %9s %9s %12s\n' "${mb}MB" "$mix" "$mode" \
                "$size" "$secs" "$cpu" "$rate" "$rate_cpu" "$rss"
        done
    done
done
