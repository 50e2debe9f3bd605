# A lab's bus on this machine, for the bus tests, `./run bus` and the bench:
# a mosquitto of its own on a free loopback port, with TLS (a CA and a
# server certificate for 127.0.0.1 made here with openssl), a password file
# (mosquitto_passwd) and an ACL that lets each unit write only under its own
# name; kestrin_sim units on pseudo-terminals; publishers and an archive.
# Sourced; everything it starts is stopped by lab_stop (trapped on exit).
# Needs LAB (a scratch folder) and BIN (the build's tools folder).

lab_pids=()

lab_die() {
    echo "FAIL: $*" >&2
    for f in "$LAB"/*.err "$LAB"/broker.log; do
        [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
    done
    exit 1
}

# Waits up to $1 seconds for the command (the rest) to succeed.
wait_until() {
    local limit=$1; shift
    local until=$((SECONDS + limit))
    while ! "$@"; do
        [ $SECONDS -ge $until ] && return 1
        sleep 0.1
    done
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The CA, the broker's certificate (for 127.0.0.1) and a second CA that
# signed nothing (a client that trusts it must refuse the broker).
lab_certificates() {
    local d="$LAB/tls"
    mkdir -p "$d"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kestrin test CA" \
        -keyout "$d/ca.key" -out "$d/ca.crt" 2>/dev/null
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Other CA" \
        -keyout "$d/other.key" -out "$d/other.crt" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$d/server.key" -out "$d/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' >"$d/san.ext"
    openssl x509 -req -in "$d/server.csr" -CA "$d/ca.crt" -CAkey "$d/ca.key" -CAcreateserial \
        -days 2 -extfile "$d/san.ext" -out "$d/server.crt" 2>/dev/null
    chmod 644 "$d/server.key"
}

# Users: one per unit (password "pw-<unit>"), the archive, and a watcher
# that reads everything. Each unit's credentials in a file only it reads.
lab_users() {
    local units=("$@") u
    : >"$LAB/passwd"
    for u in "${units[@]}" archive watch; do
        printf '%s:pw-%s\n' "$u" "$u" >>"$LAB/passwd"
        printf '%s\npw-%s\n' "$u" "$u" >"$LAB/$u.auth"
        chmod 600 "$LAB/$u.auth"
    done
    mosquitto_passwd -U "$LAB/passwd"
    cat >"$LAB/acl" <<'ACL'
# The archive reads the raw chunks; the watcher reads everything.
user archive
topic read kestrin/+/raw

user watch
topic read kestrin/#

# Every unit writes only under its own name (its user name).
pattern readwrite kestrin/%u/#
ACL
}

lab_broker_config() {
    cat >"$LAB/mosquitto.conf" <<CONF
per_listener_settings false
# Started as root (a CI container), the broker would become user mosquitto
# and could not read this scratch folder: it stays the one who started it.
user $(id -un)
allow_anonymous false
password_file $LAB/passwd
acl_file $LAB/acl
persistence true
persistence_location $LAB/broker/
autosave_interval 1
# A subscriber that is away (the archive restarting) gets everything that
# came meanwhile: no bound on what the broker queues for it.
max_queued_messages 0
max_queued_bytes 0
# Chunks go to the archive without waiting for each acknowledgement in
# turn: with mosquitto's default of 20 on the way, a hundred units outrun a
# busy machine's round trips.
max_inflight_messages 0
log_dest file $LAB/broker.log
log_type error
log_type warning
log_type notice
listener $BROKER_PORT 127.0.0.1
cafile $LAB/tls/ca.crt
certfile $LAB/tls/server.crt
keyfile $LAB/tls/server.key
CONF
    mkdir -p "$LAB/broker"
}

broker_up() {
    python3 - "$BROKER_PORT" <<'PY'
import socket, sys
s = socket.socket()
try:
    s.connect(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
PY
}

lab_broker_start() {
    /usr/sbin/mosquitto -c "$LAB/mosquitto.conf" >>"$LAB/broker.err" 2>&1 &
    BROKER_PID=$!
    lab_pids+=("$BROKER_PID")
    wait_until 10 broker_up || lab_die "mosquitto did not start"
}

lab_broker_stop() {
    kill -TERM "$BROKER_PID" 2>/dev/null
    wait "$BROKER_PID" 2>/dev/null || true
}

# lab_setup UNIT...: certificates, users, broker configuration, started.
lab_setup() {
    mkdir -p "$LAB"
    BROKER_PORT=$(free_port)
    BROKER="mqtts://127.0.0.1:$BROKER_PORT"
    lab_certificates
    lab_users "$@"
    lab_broker_config
    lab_broker_start
}

# lab_sim NAME [ARGS]: a simulated unit on a pseudo-terminal; sets
# SIM_PORT_<NAME> to its UART 2's path.
lab_sim() {
    local name=$1; shift
    "$BIN/kestrin_sim/kestrin_sim" --pty --start-fixed "$@" \
        >"$LAB/sim_$name.out" 2>"$LAB/sim_$name.err" &
    lab_pids+=($!)
    wait_until 10 grep -qs '^binary: ' "$LAB/sim_$name.out" || lab_die "kestrin_sim $name"
    local path
    path=$(sed -n 's/^binary: //p' "$LAB/sim_$name.out")
    eval "SIM_PORT_${name//[-.]/_}=\$path"
}

sim_port() {
    local var="SIM_PORT_${1//[-.]/_}"
    echo "${!var}"
}

# lab_publish UNIT RAW [ARGS]: kestrin_decode publishing the unit's port,
# its raw copy in RAW; PUB_PID is its process.
lab_publish() {
    local unit=$1 raw=$2; shift 2
    "$BIN/kestrin_decode/kestrin_decode" --port "$(sim_port "$unit")" --unit "$unit" \
        --mqtt "$BROKER" --mqtt-ca "$LAB/tls/ca.crt" --mqtt-auth "$LAB/$unit.auth" \
        --mqtt-store "$LAB/store_$unit" --raw "$raw" -o /dev/null "$@" \
        2>>"$LAB/pub_$unit.err" &
    PUB_PID=$!
    lab_pids+=("$PUB_PID")
}

# lab_archive [ARGS]: kestrin_archive into $LAB/archive; ARCH_PID.
lab_archive() {
    "$BIN/kestrin_archive/kestrin_archive" --mqtt "$BROKER" --mqtt-ca "$LAB/tls/ca.crt" \
        --mqtt-auth "$LAB/archive.auth" --dir "$LAB/archive" "$@" 2>>"$LAB/archive.err" &
    ARCH_PID=$!
    lab_pids+=("$ARCH_PID")
    # Chunks sent before the subscription are not the archive's (a gap).
    local n
    n=$(grep -cs 'subscribed to' "$LAB/archive.err" || true)
    wait_until 60 bash -c "[ \$(grep -cs 'subscribed to' '$LAB/archive.err') -gt ${n:-0} ]" \
        || lab_die "the archive did not subscribe"
}

lab_stop() {
    local p
    for p in "${lab_pids[@]}"; do
        kill -TERM "$p" 2>/dev/null || true
    done
    for p in "${lab_pids[@]}"; do
        wait "$p" 2>/dev/null || true
    done
    lab_pids=()
}
