#!/usr/bin/env bash
# ./run bus: a lab's bus on this machine, in one command: mosquitto with TLS,
# users and an ACL (bus_lab.sh), three simulated units (FM1, FM2, EM1), each
# published by kestrin_decode --mqtt, and kestrin_archive writing
# bus-lab/archive/<unit>/<date>.bin, until Ctrl-C. The lab's folder keeps
# the archive and the local raw copies for a look afterwards.
#   run_bus.sh BIN     BIN: the build's tools folder
set -euo pipefail
BIN=$(cd "$1" && pwd)
LAB=${KESTRIN_BUS_LAB:-$PWD/bus-lab}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bus_lab.sh
. "$here/bus_lab.sh"
trap 'lab_stop' EXIT
trap 'exit 0' INT TERM

units=(FM1 FM2 EM1)
rm -rf "$LAB/tls" "$LAB/broker"
lab_setup "${units[@]}"
seed=1
for u in "${units[@]}"; do
    lab_sim "$u" --seed "$seed"
    seed=$((seed + 1))
done
lab_archive
for u in "${units[@]}"; do
    lab_publish "$u" "$LAB/raw_$u.bin"
done
cat <<TEXT
The lab's bus runs (Ctrl-C stops it all):
  broker      $BROKER (CA $LAB/tls/ca.crt; users and ACL in $LAB/passwd, $LAB/acl)
  units       ${units[*]}: kestrin_sim on $(for u in "${units[@]}"; do printf '%s ' "$(sim_port "$u")"; done)
  publishers  kestrin_decode --mqtt, raw copies $LAB/raw_<unit>.bin, logs $LAB/pub_<unit>.err
  archive     $LAB/archive/<unit>/<UTC date>.bin (log $LAB/archive.err)
Watch the bus as the read-only user "watch" (its password is in $LAB/watch.auth):
  mosquitto_sub -h 127.0.0.1 -p $BROKER_PORT --cafile $LAB/tls/ca.crt -u watch -P "\$(sed -n 2p $LAB/watch.auth)" -t 'kestrin/+/fix' -v
TEXT
while true; do
    sleep 10
    line=""
    for u in "${units[@]}"; do
        bytes=$(cat "$LAB/archive/$u"/*.bin 2>/dev/null | wc -c)
        line+="$u $bytes B  "
    done
    echo "archived: $line"
done
