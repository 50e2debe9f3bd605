#!/usr/bin/env bash
# The bus under load: N simulated units (kestrin_sim, one status frame a
# second at 9600 baud, as the receiver sends them), each published by its
# own kestrin_decode --mqtt over TLS to one mosquitto, into one
# kestrin_archive. For each N (default 1 10 100): zero loss (every unit's
# archive byte for byte its publisher's --raw), publisher CPU per unit,
# archive CPU and peak memory, and chunk-to-disk latency (the archive's
# index: when it wrote a chunk minus the host time of the chunk's last byte;
# one clock, one machine). Figures in docs/performance.md.
#   bench/bus_bench.sh BIN [N...]     BIN: the build's tools folder
#   BUS_BENCH_SECONDS (default 60): the measured span
set -euo pipefail
BIN=$(cd "$1" && pwd); shift
counts=("$@"); [ ${#counts[@]} -gt 0 ] || counts=(1 10 100)
seconds=${BUS_BENCH_SECONDS:-60}
here=$(cd "$(dirname "$0")/../tests/bus" && pwd)
# shellcheck source=../tests/bus/bus_lab.sh
. "$here/bus_lab.sh"
trap 'lab_stop; rm -rf "${LAB:-}"' EXIT

cpu_ticks() {  # utime + stime of a process, in clock ticks
    awk '{print $14 + $15}' "/proc/$1/stat"
}

for n in "${counts[@]}"; do
    LAB=$(mktemp -d "${TMPDIR:-/tmp}/kestrin_bus_bench.XXXXXX")
    units=()
    for i in $(seq 1 "$n"); do units+=("$(printf 'U%03d' "$i")"); done
    lab_setup "${units[@]}"
    seed=1
    for u in "${units[@]}"; do lab_sim "$u" --seed "$seed"; seed=$((seed + 1)); done
    lab_archive
    pubs=()
    for u in "${units[@]}"; do lab_publish "$u" "$LAB/$u.raw"; pubs+=("$PUB_PID"); done
    for u in "${units[@]}"; do
        wait_until 60 grep -qs 'connected to' "$LAB/pub_$u.err" || lab_die "$u did not connect"
    done
    sleep 3   # past the start (TLS handshakes, the first chunks): not measured
    start_pub=0; for p in "${pubs[@]}"; do start_pub=$((start_pub + $(cpu_ticks "$p"))); done
    start_arch=$(cpu_ticks "$ARCH_PID")
    sleep "$seconds"   # the measured span
    end_pub=0; for p in "${pubs[@]}"; do end_pub=$((end_pub + $(cpu_ticks "$p"))); done
    end_arch=$(cpu_ticks "$ARCH_PID")
    arch_hwm=$(awk '/VmHWM/ {print $2}' "/proc/$ARCH_PID/status")
    for p in "${pubs[@]}"; do kill -TERM "$p"; done
    for p in "${pubs[@]}"; do wait "$p" || lab_die "a publisher failed"; done
    # Every unit's archive complete (the archive may still be catching up
    # with the broker's queue), then compared.
    all_in() {
        local u
        for u in "${units[@]}"; do
            [ "$(cat "$LAB/archive/$u"/*.bin 2>/dev/null | wc -c)" -ge "$(wc -c <"$LAB/$u.raw")" ] ||
                return 1
        done
    }
    wait_until 600 all_in || echo "units $n: archive incomplete after 600 s" >&2
    lost=0
    for u in "${units[@]}"; do
        if ! cat "$LAB/archive/$u"/*.bin 2>/dev/null | cmp -s - "$LAB/$u.raw"; then
            echo "units $n: $u differs: archive $(cat "$LAB/archive/$u"/*.bin 2>/dev/null | wc -c) bytes, raw $(wc -c <"$LAB/$u.raw")" >&2
            lost=$((lost + 1))
        elif [ -e "$LAB/archive/$u/gaps.csv" ]; then
            echo "units $n: $u has gaps: $(cat "$LAB/archive/$u/gaps.csv")" >&2
            lost=$((lost + 1))
        fi
    done
    total=$(cat "$LAB"/*.raw | wc -c)
    python3 - "$n" "$seconds" "$((end_pub - start_pub))" "$((end_arch - start_arch))" \
        "$arch_hwm" "$lost" "$total" "$(getconf CLK_TCK)" "$LAB"/archive/*/index.csv <<'PY'
import sys, datetime
n, secs, pub, arch, hwm, lost, total, tck = sys.argv[1:9]
n, secs, tck = int(n), float(sys.argv[2]), int(tck)
def ms(t):
    return datetime.datetime.strptime(t, "%Y-%m-%dT%H:%M:%S.%fZ").timestamp() * 1000
lat = []
for f in sys.argv[9:]:
    for line in list(open(f))[1:]:
        c = line.strip().split(",")
        lat.append(ms(c[6]) - ms(c[1]))
lat.sort()
med = lat[len(lat) // 2]
p99 = lat[min(len(lat) - 1, int(len(lat) * 0.99))]
print(f"units {n}: units lost {lost}, {total} bytes, {len(lat)} chunks; "
      f"publisher CPU {100 * int(pub) / tck / secs / n:.2f} % per unit, "
      f"archive CPU {100 * int(arch) / tck / secs:.2f} %, archive peak RSS {int(hwm) / 1024:.1f} MiB, "
      f"chunk-to-disk median {med:.0f} ms, p99 {p99:.0f} ms")
PY
    lab_stop
    if [ "$lost" -eq 0 ]; then rm -rf "$LAB"; else echo "kept $LAB" >&2; LAB=; fi
done
