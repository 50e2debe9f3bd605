#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time, as many at
# once as there are cores. Fails on any finding; the failing input is kept
# under build-fuzz/findings/ and belongs in tests/fuzz/corpus/<target>/ once
# the fault is mended.
#   KESTRIN_FUZZ_SECONDS   time per target (default 50)
#   KESTRIN_FUZZ_JOBS      targets run at once (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${KESTRIN_FUZZ_SECONDS:-50}"
dir=build-fuzz
targets=(frame_fuzz status_line_fuzz command_fuzz record_fuzz report_fuzz)
# Largest input per target: several whole frames, a long line, a long field,
# a few records, a few dozen frames.
declare -A max_len=([frame_fuzz]=2048 [status_line_fuzz]=4096 [command_fuzz]=512
                    [record_fuzz]=4096 [report_fuzz]=8192)

sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKESTRIN_WITH_QT=OFF -DKESTRIN_FUZZ=ON -DKESTRIN_WERROR=ON \
      -DCMAKE_CXX_FLAGS="$sanitizers -fno-omit-frame-pointer" >/dev/null
cmake --build "$dir" -j2 --target "${targets[@]}"

mkdir -p "$dir/findings"
summary="$dir/summary.txt"
: >"$summary"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# One target's run; its outcome goes to $dir/<target>.result, so that the
# runs can go side by side and be reported in the list's order afterwards.
fuzz_one() {
    local t=$1 work="$dir/corpus/$1" log="$dir/$1.log"
    # Inputs libFuzzer finds go to a scratch corpus; the seeds stay as they are.
    mkdir -p "$work"
    if "$dir/tests/fuzz/$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" \
            -print_final_stats=1 -artifact_prefix="$dir/findings/$t-" \
            "$work" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
        echo ok >"$dir/$t.result"
    else
        echo FINDING >"$dir/$t.result"
    fi
}

# Each target is one process on one core: as many run at once as there are
# cores, so each still has a whole core for its seconds.
jobs="${KESTRIN_FUZZ_JOBS:-$(nproc)}"
active=0
for t in "${targets[@]}"; do
    rm -f "$dir/$t.result"
    if [ "$active" -ge "$jobs" ]; then
        wait -n || true
        active=$((active - 1))
    fi
    echo "fuzzing $t for ${seconds}s"
    fuzz_one "$t" &
    active=$((active + 1))
done
wait

status=0
for t in "${targets[@]}"; do
    log="$dir/$t.log"
    result=$(cat "$dir/$t.result" 2>/dev/null || echo "NO RESULT")
    if [ "$result" != ok ]; then
        status=1
        tail -n 40 "$log"
    fi
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    printf '%-18s %-8s executions %-10s coverage %s\n' "$t" "$result" "${execs:-?}" "${cov:-?}" \
        | tee -a "$summary"
done
exit $status
