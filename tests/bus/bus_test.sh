#!/usr/bin/env bash
# The bus through the real programs: Debian's mosquitto with TLS, users and
# an ACL (bus_lab.sh), kestrin_sim as the receivers, kestrin_decode --mqtt
# as the publishers, kestrin_archive as the archive, mosquitto_sub as a
# third-party subscriber.
#   bus_test.sh CASE BIN    CASE: round_trip, outage, security
set -euo pipefail
case_name=$1
BIN=$(cd "$2" && pwd)
LAB=$(mktemp -d "${TMPDIR:-/tmp}/kestrin_bus_${case_name}.XXXXXX")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bus_lab.sh
. "$here/bus_lab.sh"
trap 'lab_stop; [ -n "${KEEP_LAB:-}" ] || rm -rf "$LAB"' EXIT
for p in /usr/sbin/mosquitto mosquitto_sub mosquitto_passwd openssl python3; do
    command -v "$p" >/dev/null || lab_die "$p is missing (./run installs mosquitto, mosquitto-clients, openssl)"
done

# Chunks of a unit the archive holds, in its day files' order.
archived() {
    cat "$LAB/archive/$1"/*.bin
}
archive_has() {  # archive_has UNIT BYTES: at least that many bytes archived
    [ -d "$LAB/archive/$1" ] && [ "$(archived "$1" | wc -c)" -ge "$2" ]
}
size() { wc -c <"$1"; }

case "$case_name" in
round_trip)
    # Two units published over TLS, one archive, a watcher: each archive is
    # byte for byte its publisher's --raw; the frames on fix and health are
    # the objects of kestrin_decode --json with the host's time added.
    lab_setup FM1 FM2
    lab_sim FM1
    lab_sim FM2 --seed 2
    lab_archive
    mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" --cafile "$LAB/tls/ca.crt" -u watch -P pw-watch \
        -t 'kestrin/#' -v -W 30 >"$LAB/watch.txt" 2>"$LAB/watch.err" &
    lab_pids+=($!)
    lab_publish FM1 "$LAB/FM1.raw" --duration 6
    p1=$PUB_PID
    lab_publish FM2 "$LAB/FM2.raw" --duration 6
    p2=$PUB_PID
    wait "$p1" || lab_die "publisher FM1 failed"
    wait "$p2" || lab_die "publisher FM2 failed"
    for u in FM1 FM2; do
        [ "$(size "$LAB/$u.raw")" -gt 200 ] || lab_die "$u: raw copy too short"
        wait_until 10 archive_has "$u" "$(size "$LAB/$u.raw")" || lab_die "$u: archive short"
        archived "$u" | cmp - "$LAB/$u.raw" || lab_die "$u: archive differs from --raw"
        # The archive's files are captures: kestrin_decode reads them.
        "$BIN/kestrin_decode/kestrin_decode" --json "$LAB/archive/$u"/*.bin >"$LAB/$u.json"
        "$BIN/kestrin_decode/kestrin_decode" --json "$LAB/$u.raw" | cmp - "$LAB/$u.json" \
            || lab_die "$u: decoding the archive differs"
        grep -q '^seq,time,bytes,store,file,end,written$' "$LAB/archive/$u/index.csv" || lab_die "index"
        [ ! -e "$LAB/archive/$u/gaps.csv" ] || lab_die "$u: gaps in a clean run"
        grep -qx "kestrin/$u/online false" "$LAB/watch.txt" || lab_die "$u: no online false"
        grep -q "^kestrin/$u/port {\"state\":\"open\",\"port\":\"$(sim_port "$u")\"" \
            "$LAB/watch.txt" || lab_die "$u: no port open"
        # Each health object, without "t", is a line of --json.
        n=0
        while IFS= read -r obj; do
            [[ "$obj" =~ ,\"t\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{12}Z\"\}$ ]] || lab_die "t: $obj"
            grep -qxF "${obj%,\"t\":*}}" "$LAB/$u.json" || lab_die "$u: health not as --json"
            n=$((n + 1))
        done < <(sed -n "s#^kestrin/$u/health ##p" "$LAB/watch.txt")
        [ "$n" -ge 3 ] || lab_die "$u: $n health objects"
        grep -q "^kestrin/$u/fix {\"kind\":\"ECEF_POS_VELOCITY_STATUS\"" "$LAB/watch.txt" \
            || lab_die "$u: no fix"
    done
    ;;

outage)
    # The broker stopped and restarted, the publisher killed (SIGKILL) and
    # started again on its store, the archive killed and started again: the
    # archive ends byte-identical to the publisher's two raw copies joined.
    lab_setup FM1
    lab_sim FM1 --period 1
    lab_archive
    lab_publish FM1 "$LAB/part1.raw"
    pub=$PUB_PID
    wait_until 15 archive_has FM1 100 || lab_die "nothing archived"
    # The broker away for OUTAGE seconds (60 in the lab's acceptance run;
    # 10 here shows the same: chunks wait in the store and go out in order),
    # and in the middle of it the publisher killed (SIGKILL) with chunks
    # waiting in its store, and started again on the same store.
    lab_broker_stop
    wait_until 10 grep -q 'connection to the broker lost' "$LAB/pub_FM1.err" || lab_die "no loss seen"
    sleep "$(( ${OUTAGE:-10} / 2 ))"   # the outage itself, not a synchronisation
    kill -KILL "$pub"; wait "$pub" 2>/dev/null || true
    lab_publish FM1 "$LAB/part2.raw"
    pub=$PUB_PID
    wait_until 10 grep -q 'from an earlier run wait for the broker' "$LAB/pub_FM1.err" \
        || lab_die "the restart did not find the waiting chunks"
    sleep "$(( ${OUTAGE:-10} / 2 ))"
    lab_broker_start
    wait_until 20 grep -q 'connected to' "$LAB/pub_FM1.err" || lab_die "publisher did not reconnect"
    # The archive killed, chunks come meanwhile, then it starts again.
    kill -KILL "$ARCH_PID"; wait "$ARCH_PID" 2>/dev/null || true
    sleep 3
    lab_archive
    sleep 3
    kill -TERM "$pub"; wait "$pub" || lab_die "publisher's clean end failed"
    cat "$LAB/part1.raw" "$LAB/part2.raw" >"$LAB/local.raw"
    wait_until 20 archive_has FM1 "$(size "$LAB/local.raw")" \
        || lab_die "archive short: $(archived FM1 | wc -c) of $(size "$LAB/local.raw")"
    archived FM1 | cmp - "$LAB/local.raw" || lab_die "archive differs from the raw copies"
    [ ! -e "$LAB/archive/FM1/gaps.csv" ] || lab_die "gaps: $(cat "$LAB/archive/FM1/gaps.csv")"
    # Repeats were sent (the restart resends its unacknowledged chunks)
    # and dropped: the index holds each number once, in order.
    cut -d, -f1 "$LAB/archive/FM1/index.csv" | tail -n +2 >"$LAB/seqs"
    seq 1 "$(wc -l <"$LAB/seqs")" | cmp - "$LAB/seqs" || lab_die "index not 1..N"
    echo "archived $(size "$LAB/local.raw") bytes in $(wc -l <"$LAB/seqs") chunks"
    ;;

security)
    lab_setup FM1 FM2
    lab_sim FM1
    # FM2's credentials publishing as FM1: the broker refuses, and the
    # publisher says so and ends with status 1.
    set +e
    "$BIN/kestrin_decode/kestrin_decode" --port "$(sim_port FM1)" --unit FM1 --mqtt "$BROKER" \
        --mqtt-ca "$LAB/tls/ca.crt" --mqtt-auth "$LAB/FM2.auth" --mqtt-store "$LAB/s1" \
        --duration 20 -o /dev/null 2>"$LAB/as_other.err"
    status=$?
    set -e
    [ $status -eq 1 ] || lab_die "publishing as another unit: status $status"
    grep -q 'refused kestrin/FM1/[a-z]*: not authorized (0x87)' "$LAB/as_other.err" \
        || lab_die "refusal not reported: $(cat "$LAB/as_other.err")"

    # Credentials a group or others can read are refused before anything.
    chmod 640 "$LAB/FM1.auth"
    set +e
    "$BIN/kestrin_decode/kestrin_decode" --port "$(sim_port FM1)" --unit FM1 --mqtt "$BROKER" \
        --mqtt-ca "$LAB/tls/ca.crt" --mqtt-auth "$LAB/FM1.auth" --mqtt-store "$LAB/s2" \
        --duration 2 --raw "$LAB/never.raw" 2>"$LAB/open_auth.err"
    status=$?
    set -e
    chmod 600 "$LAB/FM1.auth"
    [ $status -eq 1 ] && grep -q 'others can read it' "$LAB/open_auth.err" \
        || lab_die "readable credentials accepted"
    [ ! -e "$LAB/never.raw" ] || lab_die "outputs created before the credentials were checked"

    # A wrong password: the broker refuses the connection; said, status 1.
    printf 'FM1\nwrong\n' >"$LAB/bad.auth"; chmod 600 "$LAB/bad.auth"
    set +e
    "$BIN/kestrin_decode/kestrin_decode" --port "$(sim_port FM1)" --unit FM1 --mqtt "$BROKER" \
        --mqtt-ca "$LAB/tls/ca.crt" --mqtt-auth "$LAB/bad.auth" --mqtt-store "$LAB/s3" \
        --duration 20 -o /dev/null 2>"$LAB/bad_pw.err"
    status=$?
    set -e
    [ $status -eq 1 ] && grep -Eq 'refused the connection: (bad user name or password \(0x86\)|not authorized \(0x87\))' \
        "$LAB/bad_pw.err" || lab_die "wrong password: $status $(cat "$LAB/bad_pw.err")"

    # A broker whose certificate the given CA did not sign is never
    # trusted: nothing reaches it.
    set +e
    "$BIN/kestrin_decode/kestrin_decode" --port "$(sim_port FM1)" --unit FM1 --mqtt "$BROKER" \
        --mqtt-ca "$LAB/tls/other.crt" --mqtt-auth "$LAB/FM1.auth" --mqtt-store "$LAB/s4" \
        --duration 3 -o /dev/null 2>"$LAB/other_ca.err"
    set -e
    grep -q 'cannot reach the broker' "$LAB/other_ca.err" || lab_die "untrusted broker not said"
    grep -q 'connected to' "$LAB/other_ca.err" && lab_die "connected to an untrusted broker"

    # The password, from the file or the environment, is never in ps, the
    # program's messages or its store.
    KESTRIN_MQTT_USER=FM1 KESTRIN_MQTT_PASSWORD=pw-FM1 \
        "$BIN/kestrin_decode/kestrin_decode" --port "$(sim_port FM1)" --unit FM1 \
        --mqtt "$BROKER" --mqtt-ca "$LAB/tls/ca.crt" --mqtt-store "$LAB/s5" --duration 4 \
        -o /dev/null 2>"$LAB/env.err" &
    pid=$!
    lab_pids+=("$pid")
    wait_until 10 grep -q 'connected to' "$LAB/env.err" || lab_die "environment credentials"
    ps -ww -o args= -p "$pid" >"$LAB/ps.txt"
    grep -q -- '--unit FM1' "$LAB/ps.txt" || lab_die "ps shows no command line"
    grep -q 'pw-FM1' "$LAB/ps.txt" && lab_die "password in ps"
    wait "$pid" || lab_die "publisher with environment credentials failed"
    grep -rq 'pw-FM1' "$LAB/env.err" "$LAB/as_other.err" "$LAB/bad_pw.err" "$LAB/s5" \
        && lab_die "password in messages or store"

    # --mqtt-insecure is said to be insecure, and no password on the
    # command line is accepted at all.
    set +e
    "$BIN/kestrin_decode/kestrin_decode" --port "$(sim_port FM1)" --unit FM1 --mqtt "$BROKER" \
        --mqtt-insecure --mqtt-auth "$LAB/FM1.auth" --mqtt-store "$LAB/s6" --duration 2 \
        -o /dev/null 2>"$LAB/insecure.err"
    "$BIN/kestrin_decode/kestrin_decode" --port "$(sim_port FM1)" --unit FM1 --mqtt "$BROKER" \
        --mqtt-password pw-FM1 --duration 1 2>/dev/null
    status=$?
    set -e
    grep -q 'warning: --mqtt-insecure' "$LAB/insecure.err" || lab_die "insecure without a warning"
    [ $status -eq 2 ] || lab_die "a password option was accepted"
    ;;
*)
    echo "bus_test.sh: unknown case $case_name" >&2
    exit 2 ;;
esac
echo "PASS: $case_name"
