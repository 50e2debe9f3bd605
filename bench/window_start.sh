#!/usr/bin/env bash
# Start-up time and idle CPU of a window, on the X server in $DISPLAY:
#   bench/window_start.sh TITLE RUNS COMMAND...
# For each run: milliseconds from starting COMMAND until a window of that
# title is mapped, then the CPU time the program's processes take over
# 10 s of idling (port closed, nothing to do), in percent of one core: the
# program's own process (under Wine, COMMAND = wine X.exe, the program runs
# in the process started; the wineserver, shared with everything else on the
# prefix, is not counted). Run from the folder the window should start in.
set -euo pipefail
title=$1 runs=$2; shift 2

ticks() {  # user+system clock ticks of the given processes
    local t=0 pid
    for pid in "$@"; do
        [ -r "/proc/$pid/stat" ] || continue
        t=$((t + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
    done
    echo "$t"
}

hz=$(getconf CLK_TCK)
for run in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    until xwininfo -root -tree | grep -qF "\"$title\""; do
        kill -0 "$pid" 2>/dev/null || { echo "$title: the program ended" >&2; exit 1; }
        sleep 0.02
    done
    ms=$((($(date +%s%N) - start) / 1000000))
    sleep 2
    # The program's process and its children (Wine's preloader execs the
    # program in the same process).
    pids=("$pid" $(pgrep -P "$pid" || true))
    before=$(ticks "${pids[@]}")
    sleep 10
    after=$(ticks "${pids[@]}")
    cpu=$(awk -v d=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.1f", 100 * d / hz / 10 }')
    echo "$title run $run: window after $ms ms, idle CPU $cpu %"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    sleep 1
done
