# Shared by the kestrin_report benchmarks (sourced, not run).

# report_work_dir [DIR]: $work is DIR (made when missing), where the inputs
# are kept from one run to the next, or a temporary folder removed at exit.
report_work_dir() {
    if [ -n "${1:-}" ]; then
        work="$1"
        mkdir -p "$work"
    else
        work="$(mktemp -d)"
        trap 'rm -rf "$work"' EXIT
    fi
}

# measured TIME_FILE PROGRAM [ARGS...]: runs the program (its output
# dropped) under /usr/bin/time -v and sets wall (s), cpu (user + system, s),
# rss (peak resident set, kB) and status (its exit status).
measured() {
    local file="$1"
    shift
    status=0
    /usr/bin/time -v -o "$file" "$@" > /dev/null || status=$?
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
           for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$file")
    cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$file")
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$file")
}
