#!/usr/bin/env python3
"""Runs one Windows test program under Wine for CTest (the cross build's
CMAKE_CROSSCOMPILING_EMULATOR).

What a Linux test gets from a pseudo-terminal it owns, a Windows test gets
from COM ports: before the program starts, this makes a few serial cables,
each two Linux pseudo-terminals joined back to back, and maps their ends to
COM ports of the Wine prefix ($WINEPREFIX/dosdevices/comN). The program
finds them in KESTRIN_TEST_COM_PAIRS ("COM20:COM21;COM22:COM23;...", the
test's end first); tests/common/pty_pair.h takes one cable per PtyPair.
Tests running in parallel get distinct COM numbers (a lock file per number).

A test unplugs the program's end of a cable by creating the file
KESTRIN_TEST_COM_CONTROL/unplug-COMn: the cable then closes that
pseudo-terminal's master, which is what pulling a USB adapter looks like.

Wine keeps a few variables from Windows programs (QT_* among them) unless
prefixed with WINE, so the QT_* variables CTest sets for a test are passed on
that way.

Test programs of GoogleTest run once per program, not once per case
(cmake/wine_tests.cmake, tests/wine/wine_tests_discover.cmake):
  wine_run.py --list DIR PROGRAM.exe          lists its cases into DIR/list.txt
  wine_run.py --run DIR PROGRAM.exe [ARGS]    runs them all once, keeping the
                                              output and XML results in DIR
  wine_run.py --result DIR PROGRAM.exe --gtest_filter=CASE ...
                                              reports one case from DIR
  wine_run.py --show-failure FILE             prints FILE and fails
Only a failure of Wine's own start-up is tried again (see wine_start_failed);
a program's or a test's own failure never is.
"""
import errno
import fcntl
import json
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty
import xml.etree.ElementTree as ElementTree

# Per test program. A cable a test has unplugged is not used again, and a
# program runs all its cases in one process: room for a few unplugs.
CABLES = 8
FIRST_COM, LAST_COM = 20, 250
KEEP_MAX = 1 << 20


def claim_numbers(lock_dir, count):
    """count free COM numbers, each held by a lock until this process ends."""
    os.makedirs(lock_dir, exist_ok=True)
    held = []
    for n in range(FIRST_COM, LAST_COM + 1):
        f = open(os.path.join(lock_dir, "com%d.lock" % n), "w")
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            f.close()
            continue
        held.append((n, f))
        if len(held) == count:
            return held
    sys.exit("wine_run: no free COM numbers")


class Cable:
    """Two pseudo-terminals joined back to back; the slaves stay open here so
    that a program closing its port does not break the cable."""

    def __init__(self):
        self.ends = []
        for _ in range(2):
            master, slave = os.openpty()
            tty.setraw(slave)
            tty.setraw(master)
            os.set_blocking(master, False)
            self.ends.append([master, slave, os.ttyname(slave)])

    def unplug(self, i):
        master, slave, _ = self.ends[i]
        if master >= 0:
            os.close(master)
            os.close(slave)
            self.ends[i][0] = self.ends[i][1] = -1


def shuttle(cables, stop, control_dir, names):
    """Copies what each end's program writes to the other end."""
    pending = {}
    while not stop.is_set():
        fds = {}
        for c in cables:
            a, b = c.ends[0][0], c.ends[1][0]
            if a >= 0 and b >= 0:
                fds[a], fds[b] = b, a
        readable = select.select(list(fds), [], [], 0.02)[0] if fds else []
        for fd in readable:
            try:
                data = os.read(fd, 65536)
            except OSError:
                continue  # no program has that end open: nothing to carry
            # A line keeps nothing for a port nobody reads: beyond what a
            # driver would buffer, the oldest bytes are lost, and a writer
            # never waits forever on a program that has gone.
            pending[fds[fd]] = (pending.get(fds[fd], b"") + data)[-KEEP_MAX:]
        for fd, data in list(pending.items()):
            if fd not in fds.values() and fd not in fds:
                del pending[fd]
                continue
            try:
                n = os.write(fd, data)
            except OSError as e:
                if e.errno in (errno.EAGAIN, errno.EIO):
                    n = 0
                else:
                    raise
            pending[fd] = data[n:]
            if not pending[fd]:
                del pending[fd]
        for name in os.listdir(control_dir):
            if name.startswith("unplug-") and name[7:].upper() in names:
                cable, end = names[name[7:].upper()]
                cable.unplug(end)
                os.unlink(os.path.join(control_dir, name))


# What Wine prints when it could not start a program at all: its client
# losing the server, its own DLLs failing to load, its prefix set-up
# failing. Matched only when the program itself printed nothing of its own
# (see wine_start_failed), so a test's failure is never taken for one.
WINE_START_FAILURES = [
    re.compile(p, re.M) for p in (
        r"^wine client error:",
        r"^wine: could not load (kernel32|ntdll)",
        r"^wine: failed to (initialize|start)",
        r"^wine: .*wineserver",
        r"^err:process:start_wineboot",
        r"^wineserver: .*(could not|failed|cannot)",
    )
]
# GoogleTest's last summary line ("[  PASSED  ] 3 tests." or "1 FAILED TEST").
GTEST_SUMMARY = re.compile(rb"^(\[  PASSED  \] \d+ tests?\.|\d+ FAILED TESTS?)\s*$", re.M)
EXIT_GRACE = 30
START_ATTEMPTS = 3
# Runs of one program when cases crash it (each run starts after the crash).
MAX_RUNS = 6


def wine_start_failed(status, output, program_spoke):
    """True when a run ended before the program started: non-zero status,
    none of the program's own output, and one of Wine's start-up errors."""
    if status == 0 or program_spoke(output):
        return False
    return any(p.search(output) for p in WINE_START_FAILURES)


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env():
    env = dict(os.environ)
    for k, v in os.environ.items():
        if k.startswith("QT_"):
            env["WINE" + k] = v
    return env


def run_with_cables(args, log=None):
    """Runs the Windows program args[0] under Wine with its COM ports; its
    output (standard output and error together) goes to our standard output
    as it comes and is returned. Returns (status, output)."""
    prefix = os.environ["WINEPREFIX"]
    held = claim_numbers(os.path.join(prefix, "kestrin-com-locks"), 2 * CABLES)
    cables = [Cable() for _ in range(CABLES)]
    names, pairs, links = {}, [], []
    for i, c in enumerate(cables):
        ends = []
        for j in range(2):
            n = held[2 * i + j][0]
            link = os.path.join(prefix, "dosdevices", "com%d" % n)
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(c.ends[j][2], link)
            links.append(link)
            names["COM%d" % n] = (c, j)
            ends.append("COM%d" % n)
        pairs.append(":".join(ends))

    control_dir = tempfile.mkdtemp(prefix="kestrin-com-")
    env = wine_env()
    env["KESTRIN_TEST_COM_PAIRS"] = ";".join(pairs)
    env["KESTRIN_TEST_COM_CONTROL"] = winpath(control_dir)

    stop = threading.Event()
    t = threading.Thread(target=shuttle, args=(cables, stop, control_dir, names), daemon=True)
    t.start()
    wine = os.environ.get("KESTRIN_WINE", "wine")
    proc = subprocess.Popen([wine] + args, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    signal.signal(signal.SIGTERM, lambda *_: proc.terminate())
    output = bytearray()
    # A test program that has printed GoogleTest's last summary line has
    # run and reported every case (its XML is written by then); under Wine
    # such a process now and then does not end (seen with a window test whose
    # cases all passed, until CTest's time limit took the whole run). It is
    # given EXIT_GRACE seconds, then ended, and that is said.
    ended_late = []

    def end_late():
        if proc.poll() is None:
            ended_late.append(True)
            proc.kill()

    grace = None
    while True:
        # Read while the program writes; once it has been ended, what else
        # holds its output open (a child, wineserver) is not waited for.
        if not select.select([proc.stdout], [], [], 0.5)[0]:
            if ended_late:
                break
            continue
        chunk = proc.stdout.read1(65536)
        if not chunk:
            break
        output += chunk
        sys.stdout.buffer.write(chunk)
        sys.stdout.buffer.flush()
        if log:
            log.write(chunk)
            log.flush()
        if grace is None and GTEST_SUMMARY.search(output[-4096:]):
            grace = threading.Timer(EXIT_GRACE, end_late)
            grace.daemon = True
            grace.start()
    status = proc.wait()
    if grace is not None:
        grace.cancel()
    if ended_late:
        note = ("wine_run: the program had reported all its cases but did not end within %d s; "
                "ended it\n" % EXIT_GRACE).encode()
        output += note
        sys.stdout.buffer.write(note)
        sys.stdout.buffer.flush()
        if log:
            log.write(note)
    stop.set()
    t.join()
    for link in links:
        if os.path.islink(link):
            os.unlink(link)
    for name in os.listdir(control_dir):
        os.unlink(os.path.join(control_dir, name))
    os.rmdir(control_dir)
    for _, f in held:
        f.close()
    for c in cables:
        c.unplug(0)
        c.unplug(1)
    return (status if status >= 0 else 128 - status), output.decode("utf-8", "replace")


def run_retrying(args, program_spoke, log_path=None):
    """run_with_cables, tried again only when Wine itself did not start."""
    for attempt in range(1, START_ATTEMPTS + 1):
        log = open(log_path, "wb") if log_path else None
        try:
            status, output = run_with_cables(args, log)
        finally:
            if log:
                log.close()
        if not wine_start_failed(status, output, program_spoke) or attempt == START_ATTEMPTS:
            return status, output
        print("wine_run: Wine did not start the program (attempt %d of %d); trying again"
              % (attempt, START_ATTEMPTS), flush=True)
        time.sleep(attempt)
    return status, output


# Lines that Wine, not the program, writes: its debug channels and its own
# messages.
WINE_LINE = re.compile(r"^([0-9a-f]{4}:)?(err|fixme|warn|trace):|^wine(server)?:|^wine client error")


def program_spoke(output):
    return any(line.strip() and not WINE_LINE.match(line) for line in output.splitlines())


def gtest_spoke(output):
    return "[==========]" in output or "[ RUN      ]" in output


def listing_spoke(output):
    return re.search(r"^[A-Za-z_][^ ]*\.( *#.*)?$", output, re.M) is not None


def list_cases(results, args):
    status, output = run_retrying(args + ["--gtest_list_tests"], listing_spoke)
    if status != 0:
        return status
    with open(os.path.join(results, "list.txt"), "w") as f:
        f.write(output)
    return 0


def ctest_id():
    # The process that started us: the same ctest run for every repetition
    # of `ctest --repeat`.
    return "%d %s" % (os.getppid(), open("/proc/%d/stat" % os.getppid()).read().split()[21])


def run_all(results, args):
    """Runs every case of the program once. Fails only when the program
    could not be run; each case's test reports that case. Under
    `ctest --repeat until-fail:N` a run that had a failing case stands for
    the rest of that ctest run, so that its cases report it."""
    state_path = os.path.join(results, "run.json")
    try:
        with open(state_path) as f:
            state = json.load(f)
    except (OSError, ValueError):
        state = {}
    if state.get("ctest") == ctest_id() and not state.get("passed", True):
        print("wine_run: an earlier run of this program in this ctest run failed; "
              "its results stand for its cases")
        return 0
    log_path = os.path.join(results, "output.log")
    for name in os.listdir(results):
        if name in ("run.json", "output.log") or name.startswith("results"):
            os.unlink(os.path.join(results, name))
    program, extra = args[0], args[1:]
    # A case that crashes the program ends the run there; the cases after it
    # still run, in a further run that leaves out those already run (the
    # crashed one stays failed: its test reports the crash).
    started, statuses, spoke = [], [], False
    with open(log_path, "wb") as log:
        for run in range(1, MAX_RUNS + 1):
            xml_path = os.path.join(results, "results-%d.xml" % run)
            skip = ["--gtest_filter=-" + ":".join(started)] if started else []
            part = os.path.join(results, "output-%d.log" % run)
            status, output = run_retrying(
                [program, "--gtest_output=xml:" + winpath(xml_path)] + skip + extra,
                gtest_spoke, part)
            with open(part, "rb") as f:
                log.write(f.read())
            os.unlink(part)
            statuses.append(status)
            spoke = spoke or gtest_spoke(output)
            ran = re.findall(r"^\[ RUN      \] (\S+)", output, re.M)
            if status == 0 or not ran or re.search(r"^\[==========\] .* ran\.", output, re.M):
                break
            started += ran
            print("wine_run: the program stopped during %s (status %d); the cases after it "
                  "run again" % (ran[-1], status), flush=True)
    with open(state_path, "w") as f:
        json.dump({"ctest": ctest_id(), "status": statuses, "passed": statuses == [0]}, f)
    if not spoke:
        print("wine_run: the program ran no tests (status %d)" % statuses[-1])
        return statuses[-1] or 1
    print("wine_run: the program ended with status %s; each case's test reports that case"
          % ", ".join(map(str, statuses)))
    return 0


def case_section(log, name):
    """The case's lines of the program's output, and how it ended there."""
    lines = log.splitlines()
    start = None
    for i, line in enumerate(lines):
        if line.startswith("[ RUN      ] ") and line[13:].strip() == name:
            start = i
        elif start is not None:
            m = re.match(r"^\[ +(OK|FAILED|SKIPPED) +\] ([^ ,]+)", line)
            if m and m.group(2) == name:
                return "\n".join(lines[start:i + 1]), m.group(1)
    if start is not None:
        return "\n".join(lines[start:]), None
    return "", None


def report_case(results, args):
    """The result of one case (--gtest_filter=NAME) from the whole run."""
    if "--gtest_list_tests" in args:
        with open(os.path.join(results, "list.txt")) as f:
            sys.stdout.write(f.read())
        return 0
    name = next((a.split("=", 1)[1] for a in args if a.startswith("--gtest_filter=")), None)
    if name is None:
        sys.exit("wine_run: --result needs --gtest_filter=CASE")
    try:
        with open(os.path.join(results, "output.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
    except OSError:
        print("wine_run: no output of the whole run (%s.under_wine) to read" % results)
        return 1
    section, how = case_section(log, name)
    # The XML results, when the program got to write them, say the same in
    # structured form; they settle a case whose end is not in the output.
    xml_result = None
    for xml_name in sorted(n for n in os.listdir(results) if n.startswith("results")):
        try:
            root = ElementTree.parse(os.path.join(results, xml_name)).getroot()
        except (OSError, ElementTree.ParseError):
            continue
        for case in root.iter("testcase"):
            if "%s.%s" % (case.get("classname"), case.get("name")) == name:
                if case.find("failure") is not None:
                    xml_result = "FAILED"
                elif case.get("result") == "skipped" or case.find("skipped") is not None:
                    xml_result = "SKIPPED"
                elif case.get("status") == "run":
                    xml_result = "OK"
    how = how or xml_result
    print(section if section else "(no output of this case)")
    # Other cases' lines shown below must not read as this case's skip
    # (CTest's SKIP_REGULAR_EXPRESSION looks for the marker anywhere).
    tail = "\n".join(log.splitlines()[-30:]).replace("[  SKIPPED ]", "[  skipped ]")
    if how == "OK":
        return 0
    if how == "SKIPPED":
        print("[  SKIPPED ] %s" % name)
        return 0
    if how == "FAILED":
        return 1
    if section:
        print("wine_run: the program stopped during this case (a crash or its time limit); "
              "its last output:\n" + tail)
    elif "[==========]" in log and " ran." in log:
        print("wine_run: the program ran to its end without running this case")
    else:
        print("wine_run: the program stopped before this case; its last output:\n" + tail)
    return 1


def main():
    argv = sys.argv[1:]
    if len(argv) >= 2 and argv[0] == "--show-failure":
        with open(argv[1]) as f:
            sys.stdout.write(f.read())
        sys.exit(1)
    if len(argv) >= 3 and argv[0] in ("--list", "--run", "--result"):
        mode, results, args = argv[0], argv[1], argv[2:]
        os.makedirs(results, exist_ok=True)
        if mode == "--list":
            sys.exit(list_cases(results, args))
        if mode == "--run":
            sys.exit(run_all(results, args))
        sys.exit(report_case(results, args))
    if not argv or argv[0].startswith("--"):
        sys.exit("usage: wine_run.py PROGRAM.exe [ARGS...] (or a mode, see the top of the file)")
    # Any other program (a test of its own, not a GoogleTest listing): run
    # once, again only if Wine did not start it.
    status, _ = run_retrying(argv, program_spoke)
    sys.exit(status)


if __name__ == "__main__":
    main()
