#!/usr/bin/env bash
# Dependencies run one way: common -> the decoder and configurator cores ->
# the tools. This fails on
#   - an include or a link from one tool's folder (tools/<x>/) to another
#     tool's files or libraries;
#   - an include or a link from common/ or a core to a tool;
#   - an include from common/ to a core;
#   - an include of one of the tree's headers that does not name its folder
#     from the top of the tree ("decoder/frame_reader.h", not
#     "frame_reader.h" or "../decoder/frame_reader.h").
# What is shared goes to common/ or a core. Tests and benchmarks may use
# anything, but their includes must not be ambiguous either.
set -euo pipefail
cd "$(dirname "$0")/.."

# Owner of a path: common, decoder, configurator, tools/<x>, or "" (tests,
# benchmarks, anything else).
owner_awk='
function owner(path,   parts, n) {
    sub(/^\.\//, "", path)
    n = split(path, parts, "/")
    if (parts[1] == "common" || parts[1] == "decoder" || parts[1] == "configurator") return parts[1]
    if (parts[1] == "tools" && n >= 3) return "tools/" parts[2]
    return ""
}
# Whether code owned by `from` may use what `to` owns.
function allowed(from, to) {
    if (from == "" || to == "" || from == to) return 1
    if (to ~ /^tools\//) return 0          # nobody reaches into a tool
    if (from == "common") return to == "common"
    return 1                               # cores and tools may use common and the cores
}'

# Every source and CMake file of the tree, as given, or those of the folder
# given as $1 (the check of the check below).
files() {
    local root="${1:-.}"
    if [ "$root" = . ] && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.cc' '*CMakeLists.txt' '*.cmake'
    else
        (cd "$root" && find . -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \
            -o -name CMakeLists.txt -o -name '*.cmake' \) | sed 's|^\./||')
    fi | grep -vE '^(build[^/]*|\.git)/' | sort
}

# Prints every violation in the tree at $1 (default: here); fails when none.
scan() {
    local root="${1:-.}"
    (
        cd "$root"
        files | awk -v root="$root" "$owner_awk"'
            # First pass: the list of files, and which folder owns each
            # library (add_library) and program (add_executable).
            { path[NR] = $0; count = NR }
            END {
                for (i = 1; i <= count; i++) {
                    p = path[i]
                    n = split(p, parts, "/"); base = parts[n]
                    if (p ~ /\.(h|hpp)$/) {
                        homes[base] = homes[base] (homes[base] == "" ? "" : " ") p
                        folder_has[p] = 1
                    }
                }
                for (i = 1; i <= count; i++) {
                    p = path[i]
                    if (p !~ /CMakeLists\.txt$/ && p !~ /\.cmake$/) continue
                    while ((getline line < p) > 0) {
                        if (match(line, /add_(library|executable)\([A-Za-z0-9_]+/)) {
                            t = substr(line, RSTART, RLENGTH); sub(/.*\(/, "", t)
                            target_owner[t] = owner(p)
                        }
                    }
                    close(p)
                }
                bad = 0
                for (i = 1; i <= count; i++) {
                    p = path[i]; from = owner(p)
                    if (p ~ /CMakeLists\.txt$|\.cmake$/) { check_cmake(p, from); continue }
                    ln = 0
                    while ((getline line < p) > 0) {
                        ++ln
                        if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
                        name = line; sub(/^[^"]*"/, "", name); sub(/".*$/, "", name)
                        check_include(p, ln, line, name, from)
                    }
                    close(p)
                }
                exit bad ? 0 : 1
            }
            function normal(p,   parts, n, k, out, m) {  # a/b/../c -> a/c
                n = split(p, parts, "/"); m = 0
                for (k = 1; k <= n; k++) {
                    if (parts[k] == "..") { if (m > 0) --m } else if (parts[k] != ".") out[++m] = parts[k]
                }
                p = out[1]; for (k = 2; k <= m; k++) p = p "/" out[k]
                return p
            }
            function dirname(p,   d) { d = p; sub(/\/[^\/]*$/, "", d); return d }
            function report(msg) { print msg; bad = 1 }
            function check_include(p, ln, line, name, from,   n, list, to, here) {
                here = dirname(p)
                if (name in folder_has) {
                    to = owner(name)                 # "decoder/frame_reader.h"
                } else if ((here "/" name) in folder_has || name ~ /^\.\.\// || (name in homes)) {
                    # By the folder of the including file, or by a bare name that
                    # an include path makes work: which header is meant
                    # depends on where it is read from.
                    report(p ":" ln ": " line "  <- name the folder from the top of the tree" \
                           (name in homes ? " (" homes[name] ")" : ""))
                    to = owner(normal(here "/" name))
                } else {
                    return                           # generated, or outside the tree
                }
                if (!allowed(from, to)) report(p ":" ln ": " line "  <- " from " uses " to)
            }
            function check_cmake(p, from,   line, ln, words, n, k, w, to) {
                ln = 0
                while ((getline line < p) > 0) {
                    ++ln
                    sub(/#.*/, "", line)
                    # A folder of another tool named anywhere (include paths,
                    # sources), then every word that is a known target.
                    if (from != "" && match(line, /(PROJECT_SOURCE_DIR\}|\.\.)\/(tools\/)?kestrin_[a-z_]+/)) {
                        w = substr(line, RSTART, RLENGTH); sub(/.*\//, "", w)
                        to = "tools/" w
                        if (!allowed(from, to)) report(p ":" ln ": " line "  <- " from " uses the folder " to)
                    }
                    n = split(line, words, /[ \t()]+/)
                    for (k = 1; k <= n; k++) {
                        w = words[k]
                        if (!(w in target_owner)) continue
                        if (line ~ /add_(library|executable)\(/ && k <= 2) continue
                        to = target_owner[w]
                        if (!allowed(from, to)) report(p ":" ln ": " line "  <- " from " links " w " (" to ")")
                    }
                }
                close(p)
            }'
    )
}

# The check must be able to fail: each kind of reach in a planted tree is found.
plant=$(mktemp -d)
trap 'rm -rf "$plant"' EXIT
planted() {  # $1: name; then pairs of file and contents
    local dir="$plant/$1"; shift
    mkdir -p "$dir"
    while [ $# -gt 0 ]; do mkdir -p "$dir/$(dirname "$1")"; printf '%s\n' "$2" >"$dir/$1"; shift 2; done
}
base=(tools/a/CMakeLists.txt 'add_library(a_core STATIC a.cpp)' tools/a/a.h '' tools/a/a.cpp '#include "tools/a/a.h"'
      tools/b/CMakeLists.txt 'add_library(b_core STATIC b.cpp)' tools/b/b.h '' tools/b/b.cpp '#include "tools/b/b.h"'
      decoder/CMakeLists.txt 'add_library(dec STATIC d.cpp)' decoder/d.h '' decoder/d.cpp '#include "decoder/d.h"'
      common/CMakeLists.txt 'add_library(com STATIC c.cpp)' common/c.h '' common/c.cpp '#include "common/c.h"')
planted clean "${base[@]}" tools/b/uses.cpp '#include "decoder/d.h"
#include "common/c.h"
#include "kestrin_version.h"' tests/t.cpp '#include "tools/a/a.h"
#include "tools/b/b.h"' tests/CMakeLists.txt 'target_link_libraries(t PRIVATE a_core b_core)'
planted tool_include "${base[@]}" tools/b/uses.cpp '#include "tools/a/a.h"'
planted tool_include_folder "${base[@]}" tools/b/uses.cpp '#include "tools/kestrin_a/a.h"' \
    tools/kestrin_a/a.h ''
planted tool_link "${base[@]}" tools/b/more.cmake 'target_link_libraries(b_core PUBLIC dec a_core)'
planted tool_dir "${base[@]}" tools/b/x.cmake 'target_include_directories(b PRIVATE ${PROJECT_SOURCE_DIR}/tools/kestrin_a)'
planted core_include "${base[@]}" decoder/uses.cpp '#include "tools/b/b.h"'
planted common_core "${base[@]}" common/uses.cpp '#include "decoder/d.h"'
planted core_link "${base[@]}" decoder/x.cmake 'target_link_libraries(dec PRIVATE b_core)'
planted relative "${base[@]}" tools/b/uses.cpp '#include "../b/b.h"'
planted bare "${base[@]}" tests/t.cpp '#include "d.h"'
planted same_folder "${base[@]}" tools/b/uses.cpp '#include "b.h"'
for t in tool_include tool_include_folder tool_link tool_dir core_include common_core core_link \
         relative bare same_folder; do
    if ! scan "$plant/$t" >/dev/null; then
        echo "layering check: planted $t not found: the check is broken" >&2
        scan "$plant/$t" >&2 || true
        exit 2
    fi
done
if scan "$plant/clean"; then
    echo "layering check: the clean tree is flagged: the check is broken" >&2
    exit 2
fi

if scan; then
    echo "layering check: the uses above go against common -> cores -> tools (share through" \
         "common/ or a core), or include a header without naming its folder from the top" >&2
    exit 1
fi
# The command-line tools decode frames but show none: what the decoder
# window shows (decoder_display.h, kestrin_decoder_display) belongs to the
# window and to the hub's page of the same texts.
if shown=$(grep -rnE 'decoder_display\.h|kestrin_decoder_display' tools --include='*.h' \
        --include='*.cpp' --include=CMakeLists.txt --include='*.cmake' | grep -v '^tools/kestrin_hub/'); then
    echo "$shown"
    echo "layering check: a command-line tool uses the decoder window's display texts" >&2
    exit 1
fi
echo "layering check: no tool reaches into another, no core or common into a tool"
