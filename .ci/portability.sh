#!/usr/bin/env bash
# Product code must build on Windows (MSVC, MinGW): no POSIX or Linux-only
# headers or calls outside the tests. The one pseudo-terminal file is
# Unix-only by design and built only there; the platform files of inputs
# and outputs hold their POSIX calls beside their Windows twins.
set -euo pipefail
cd "$(dirname "$0")/.."

unix_only_files='common/pseudo_terminal_unix.cpp
common/platform_file.cpp
common/whole_file_platform.cpp
common/standard_streams.cpp'

headers='unistd|termios|pthread|fcntl|dlfcn|pty|poll|dirent|syslog|pwd|grp|semaphore|sched|spawn|libgen|strings|glob|fnmatch|wordexp|ucontext|execinfo|mqueue|aio|netdb|ifaddrs|err|error|endian|byteswap|alloca|features|utmp|sys/[a-z_/]+|linux/[a-z_/]+|asm/[a-z_/]+|netinet/[a-z_/]+|arpa/[a-z_/]+|net/[a-z_/]+'
header_re="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($headers)\\.h[>\"]"

# Calls by their bare or globally qualified name; member calls (x.close(),
# p->read()) and names inside other identifiers do not count.
calls='fork|vfork|exec[lv]p?e?|popen|pclose|pipe|dup2?|ioctl|fcntl|tcgetattr|tcsetattr|cfmakeraw|cfsetspeed|openpty|forkpty|posix_openpt|grantpt|unlockpt|ptsname|poll|select|mmap|munmap|usleep|nanosleep|getpid|getppid|getuid|geteuid|kill|sigaction|setenv|unsetenv|realpath|readlink|symlink|mkstemp|mkdtemp|opendir|readdir|closedir|dlopen|dlsym|dlclose|pthread_[a-z_]+|strerror_r|localtime_r|gmtime_r|strcasecmp|strncasecmp|fsync|fdatasync|isatty|fileno|sysconf'
call_re="(^|[^A-Za-z0-9_.>:]|[^A-Za-z0-9_]::)($calls)[[:space:]]*\\("
# Raw file descriptor I/O only in its global form: close() alone is too
# common a member name.
fd_re='(^|[^A-Za-z0-9_])::(open|close|read|write|lseek|unlink|access|stat)[[:space:]]*\('

# Prints every offending line of the given files; fails when there is one.
# Lines in a Windows-only branch (#ifdef _WIN32, #else of #ifndef _WIN32, ...)
# are skipped: headers such as <fcntl.h> and <io.h> are Windows' own there.
scan() {
    awk -v header_re="$header_re" -v call_re="$call_re" -v fd_re="$fd_re" '
        function is_win(cond) { return cond ~ /(_WIN32|_WIN64|_MSC_VER|__MINGW32__|__MINGW64__)/ }
        FNR == 1 { depth = 0 }
        /^[[:space:]]*#[[:space:]]*if/ {
            cond = $0
            negated = cond ~ /#[[:space:]]*ifndef/ || cond ~ /![[:space:]]*(defined)?[[:space:]]*\(?[[:space:]]*_(WIN|MSC)/
            depth++
            win_if[depth] = is_win(cond) && !negated
            win_else[depth] = is_win(cond) && negated
            skip[depth] = win_if[depth]
            next
        }
        /^[[:space:]]*#[[:space:]]*elif/ { skip[depth] = is_win($0) && $0 !~ /!/; next }
        /^[[:space:]]*#[[:space:]]*else/ { skip[depth] = win_else[depth]; next }
        /^[[:space:]]*#[[:space:]]*endif/ { if (depth > 0) depth--; next }
        {
            for (i = 1; i <= depth; i++) if (skip[i]) next
            if ($0 ~ /^[[:space:]]*\/\//) next
            if ($0 ~ header_re || $0 ~ call_re || $0 ~ fd_re) {
                print FILENAME ":" FNR ": " $0
                bad = 1
            }
        }
        END { exit bad ? 0 : 1 }
    ' "$@"
}

# The check must be able to fail: each kind of use in a planted file is found.
plant=$(mktemp -d)
trap 'rm -rf "$plant"' EXIT
printf '#include <unistd.h>\n' >"$plant/header.cpp"
printf '#include <sys/ioctl.h>\n' >"$plant/sys_header.cpp"
printf 'int f() { return fork(); }\n' >"$plant/call.cpp"
printf 'void g(int fd) { ::close(fd); }\n' >"$plant/fd.cpp"
printf 'void h() { port.close(); poll_timer_.start(); com_select(1); }\n' >"$plant/clean.cpp"
printf '#ifdef _WIN32\n#include <fcntl.h>\n#include <io.h>\n#endif\n' >>"$plant/clean.cpp"
printf '#ifndef _WIN32\n#else\n#include <sys/stat.h>\n#endif\n' >>"$plant/clean.cpp"
printf '#ifdef _WIN32\n#else\n#include <termios.h>\n#endif\n' >"$plant/unix_branch.cpp"
for f in header sys_header call fd unix_branch; do
    if ! scan "$plant/$f.cpp" >/dev/null; then
        echo "portability check: planted $f.cpp not found: the check is broken" >&2
        exit 2
    fi
done
if scan "$plant/clean.cpp" >/dev/null; then
    echo "portability check: clean.cpp flagged: the check is broken" >&2
    exit 2
fi

sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.cc'
    else
        find . -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) \
            | sed 's|^\./||'
    fi
}
mapfile -t files < <(sources | grep -vE '^(tests|build[^/]*)/' | grep -vxF "$unix_only_files" | sort)
if scan "${files[@]}"; then
    echo "portability check: POSIX or Linux-only use in product code (above)" >&2
    exit 1
fi
echo "portability check: ${#files[@]} product files, no POSIX or Linux-only header or call"
