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
"""
import errno
import fcntl
import os
import select
import signal
import subprocess
import sys
import tempfile
import threading
import tty

CABLES = 4            # per test program; no test uses more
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


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: wine_run.py PROGRAM.exe [ARGS...]")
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
    env = dict(os.environ)
    for k, v in os.environ.items():
        if k.startswith("QT_"):
            env["WINE" + k] = v
    env["KESTRIN_TEST_COM_PAIRS"] = ";".join(pairs)
    env["KESTRIN_TEST_COM_CONTROL"] = "Z:" + control_dir.replace("/", "\\")

    stop = threading.Event()
    t = threading.Thread(target=shuttle, args=(cables, stop, control_dir, names), daemon=True)
    t.start()
    wine = os.environ.get("KESTRIN_WINE", "wine")
    proc = subprocess.Popen([wine] + sys.argv[1:], env=env)
    signal.signal(signal.SIGTERM, lambda *_: proc.terminate())
    status = proc.wait()
    stop.set()
    t.join()
    for link in links:
        if os.path.islink(link):
            os.unlink(link)
    for name in os.listdir(control_dir):
        os.unlink(os.path.join(control_dir, name))
    os.rmdir(control_dir)
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
