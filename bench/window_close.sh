#!/bin/sh
# Close-to-exit time of both programs' windows, in milliseconds: for each
# state, five runs of window_close_bench; the time runs from the close
# request the program prints to the moment its process has ended.
# Usage: bench/window_close.sh path/to/window_close_bench
set -eu
bench=${1:?path to window_close_bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - "$bench" <<'PY'
import subprocess, sys, time
bench = sys.argv[1]
states = ["decoder-idle", "decoder-open", "decoder-logging", "decoder-unplugged",
          "decoder-log-failed", "configurator-idle", "configurator-open",
          "configurator-unplugged"]
for state in states:
    times = []
    for _ in range(5):
        p = subprocess.Popen([bench, state], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        requested = None
        for line in p.stdout:
            if line.startswith(b"close_requested_ns"):
                requested = int(line.split()[1])
        p.wait()
        ended = time.monotonic_ns()
        times.append((ended - requested) / 1e6 if requested else float("nan"))
    print(f"{state:24s} close-to-exit ms: min {min(times):6.1f}  max {max(times):6.1f}")
PY
