#!/usr/bin/env python3
"""End to end under Wine: the Linux kestrin_sim plays the receiver, the
Windows programs meet it on COM ports.

Both UARTs of `kestrin_sim --pty` are carried to COM ports of the Wine
prefix. UART 2 (binary frames) goes to two COM ports at once, byte for byte
the same, and into a capture file:
  - the decoder window (windows_on_com_ports_test.exe, the real Windows
    platform on the X server) shows the frames and logs them;
  - kestrin_decode.exe --port records them.
kestrin_decode.exe also publishes what it reads to a Linux mosquitto over
TLS with a unit's credentials (Paho and OpenSSL as the ZIP ships them): the
raw chunks a subscriber on the broker receives, joined in sequence order,
must be the capture byte for byte.
UART 1 (sentences) goes both ways to one COM port, used first by the
configurator window (a command sent, the answer shown), then by
kestrin_config.exe, which must end with status 0.
The stream is let through only once every program has its port open and is
cut for all of them at once, so that each sees the same bytes. Then the
window's log (CR LF line ends) must equal kestrin_decode.exe's records line
for line, and the Linux kestrin_decode's records of the capture apart from the
line end. Expects the Wine environment of .ci/windows.sh (WINEPREFIX, WINEPATH,
DISPLAY, a running wineserver).
"""
import argparse
import json
import os
import pwd
import select
import shutil
import socket
import subprocess
import sys
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_run import claim_numbers  # noqa: E402

STREAM_SECONDS = 12


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def fail(message):
    print("end_to_end: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.1)
    fail("timed out waiting for " + what)


class Line:
    """A pseudo-terminal whose slave is mapped to a COM port; we hold the
    master (the far end) and the slave (so the line survives closes)."""

    def __init__(self, prefix, number):
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.name = "COM%d" % number
        self.link = os.path.join(prefix, "dosdevices", "com%d" % number)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(os.ttyname(self.slave), self.link)

    def close(self):
        os.unlink(self.link)


def open_raw(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    return fd


def write_all(fd, data):
    while data:
        try:
            data = data[os.write(fd, data):]
        except BlockingIOError:
            time.sleep(0.005)
        except OSError:
            return


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    """A mosquitto of the test's own on a loopback port: TLS with a CA made
    here, the unit FM1 with a password, anyone else may only listen."""

    def __init__(self, work):
        d = os.path.join(work, "broker")
        os.makedirs(d)
        self.ca = os.path.join(d, "ca.crt")
        run = lambda *args: subprocess.run(args, cwd=d, check=True, capture_output=True)
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=Kestrin end-to-end CA", "-keyout", "ca.key", "-out", "ca.crt")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
            "-keyout", "server.key", "-out", "server.csr")
        with open(os.path.join(d, "san.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\n")
        run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.crt")
        # The password goes through files only, never a command line.
        password = "e2e-" + os.urandom(6).hex()
        with open(os.path.join(d, "passwd"), "w") as f:
            f.write("FM1:%s\n" % password)
        run("mosquitto_passwd", "-U", "passwd")
        self.auth = os.path.join(d, "fm1.auth")
        with open(self.auth, "w") as f:
            f.write("FM1\n%s\n" % password)
        self.port = free_port()
        with open(os.path.join(d, "mosquitto.conf"), "w") as f:
            # Started as root (a CI container), the broker would become user
            # mosquitto, who cannot read the files made here: it stays who we are.
            f.write("user %s\n" % pwd.getpwuid(os.getuid()).pw_name)
            f.write("per_listener_settings false\nallow_anonymous true\npersistence false\n"
                    "password_file %s/passwd\nlistener %d 127.0.0.1\ncafile %s/ca.crt\n"
                    "certfile %s/server.crt\nkeyfile %s/server.key\n"
                    % (d, self.port, d, d, d))
        self.log = open(os.path.join(d, "mosquitto.log"), "wb")
        self.proc = subprocess.Popen(["/usr/sbin/mosquitto", "-c", os.path.join(d, "mosquitto.conf")],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.sub = None
        self.chunks = os.path.join(d, "raw.hex")

    def listen(self, topic):
        """mosquitto_sub on topic, each payload one line of hex; started
        once the broker takes connections."""
        args = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(self.port), "--cafile", self.ca,
                "-q", "1", "-t", topic, "-F", "%x"]
        end = time.monotonic() + 30
        while True:
            self.out = open(self.chunks, "wb")
            self.sub = subprocess.Popen(args, stdout=self.out, stderr=subprocess.PIPE)
            time.sleep(1)
            if self.sub.poll() is None:
                return
            if time.monotonic() > end:
                fail("mosquitto_sub could not connect: " + self.sub.stderr.read().decode())

    def raw_bytes(self):
        """The chunks received so far, joined in sequence order."""
        chunks = {}
        with open(self.chunks, "rb") as f:
            # A last line without its LF is still being written.
            for line in f.read().split(b"\n")[:-1]:
                if not line.strip():
                    continue
                payload = bytes.fromhex(line.strip().decode())
                header, _, data = payload.partition(b"\n")
                meta = json.loads(header)
                if meta.get("n") != len(data):
                    fail("a raw chunk's header says %r bytes, it carries %d" % (meta.get("n"), len(data)))
                chunks[meta["seq"]] = data
        return b"".join(chunks[k] for k in sorted(chunks))

    def stop(self):
        for p in (self.sub, self.proc):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
        self.log.close()


def main():
    ap = argparse.ArgumentParser()
    for name in ("host-tools", "windows-test", "decode", "config", "work"):
        ap.add_argument("--" + name, required=True)
    a = ap.parse_args()
    prefix = os.environ["WINEPREFIX"]
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    held = claim_numbers(os.path.join(prefix, "kestrin-com-locks"), 3)
    broker = Broker(a.work)
    broker.listen("kestrin/FM1/raw")
    window_bin, decode_bin, nmea = (Line(prefix, n) for n, _ in held)

    sim = subprocess.Popen([os.path.join(a.host_tools, "kestrin_sim"), "--pty", "--duration", "600",
                            "--serial", "WINE"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
    paths = {}
    while len(paths) < 2:
        line = sim.stdout.readline()
        if not line:
            fail("kestrin_sim printed no ports: " + sim.stderr.read())
        key, _, value = line.strip().partition(": ")
        paths[key] = value
    sim_bin, sim_nmea = open_raw(paths["binary"]), open_raw(paths["nmea"])

    capture = open(os.path.join(a.work, "capture.bin"), "wb")
    flowing = threading.Event()
    stop = threading.Event()
    # Bytes passed on to the window's port; a chunk is passed on whole under
    # the lock, so the count taken under it after the cut is final.
    passing = threading.Lock()
    window_bytes = [0]

    def relay():
        while not stop.is_set():
            fds = [sim_bin, sim_nmea, nmea.master, window_bin.master, decode_bin.master]
            for fd in select.select(fds, [], [], 0.05)[0]:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    continue
                if fd == sim_bin:
                    with passing:
                        if flowing.is_set():
                            capture.write(data)
                            write_all(window_bin.master, data)
                            window_bytes[0] += len(data)
                            write_all(decode_bin.master, data)
                elif fd == sim_nmea:
                    write_all(nmea.master, data)
                elif fd == nmea.master:
                    write_all(sim_nmea, data)
                # what arrives from the binary ports, or before the start, is dropped

    t = threading.Thread(target=relay, daemon=True)
    t.start()
    wine = os.environ.get("KESTRIN_WINE", "wine")
    env = dict(os.environ, WINEQT_QPA_PLATFORM="windows")
    files = {k: os.path.join(a.work, k) for k in ("window.csv", "ready", "done", "decode.csv")}
    for k, v in (("BINARY", window_bin.name), ("NMEA", nmea.name), ("LOG", winpath(files["window.csv"])),
                 ("READY", winpath(files["ready"])), ("DONE", winpath(files["done"]))):
        env["KESTRIN_E2E_" + k] = v
    try:
        windows = subprocess.Popen([wine, a.windows_test], env=env)
        wait_for(lambda: os.path.exists(files["ready"]) or windows.poll() is not None, 180,
                 "the windows to open their ports")
        if windows.poll() is not None:
            fail("the windows' test ended early with status %d" % windows.returncode)
        duration = STREAM_SECONDS + 20
        # Its standard error is read while it runs, as a caller waiting for it to
        # start would: the stream flows only once it has said that it reads.
        decode = subprocess.Popen([wine, a.decode, "--port", decode_bin.name, "--duration",
                                   str(duration), "--stats", "-o", winpath(files["decode.csv"]),
                                   "--unit", "FM1", "--mqtt", "mqtts://127.0.0.1:%d" % broker.port,
                                   "--mqtt-ca", winpath(broker.ca),
                                   "--mqtt-auth", winpath(broker.auth),
                                   "--mqtt-store", winpath(os.path.join(a.work, "store"))],
                                  env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        decode_err = []
        decode_reader = threading.Thread(
            target=lambda: decode_err.extend(iter(decode.stderr.readline, b"")), daemon=True)
        decode_reader.start()
        reading = b"kestrin_decode: reading " + decode_bin.name.encode()
        wait_for(lambda: any(x.startswith(reading) for x in decode_err) or decode.poll() is not None,
                 120, "kestrin_decode.exe to say that it reads its port")
        if decode.poll() is not None:
            decode_reader.join(timeout=10)
            fail("kestrin_decode.exe ended before the stream (status %d): %s"
                 % (decode.returncode, b"".join(decode_err).decode()))
        flowing.set()
        time.sleep(STREAM_SECONDS)
        flowing.clear()
        with passing:
            passed = window_bytes[0]
        time.sleep(3)
        # The window's test waits until it has taken every byte passed on:
        # the count, in a file that appears whole.
        with open(files["done"] + ".part", "w") as f:
            f.write("%d\n" % passed)
        os.replace(files["done"] + ".part", files["done"])
        if windows.wait(timeout=120) != 0:
            fail("the windows' test failed (status %d)" % windows.returncode)
        decode.wait(timeout=120)
        decode_out = decode.stdout.read()
        decode_reader.join(timeout=10)
        decode_err = b"".join(decode_err).decode()
        print("kestrin_decode.exe:", decode_err.strip())
        if decode_out:
            fail("kestrin_decode.exe wrote to standard output with -o: %r" % decode_out[:200])
        if decode.returncode != 0:
            fail("kestrin_decode.exe --port failed: " + decode_err)
        if "connected to mqtts://127.0.0.1" not in decode_err:
            fail("kestrin_decode.exe did not say that it reached the broker: " + decode_err)
        capture.flush()  # nothing more comes: the stream has stopped
        captured = open(os.path.join(a.work, "capture.bin"), "rb").read()
        wait_for(lambda: len(broker.raw_bytes()) >= len(captured), 30,
                 "the broker's subscriber to have every byte of the capture")
        published = broker.raw_bytes()
        if published != captured:
            fail("what kestrin_decode.exe published (%d bytes) is not the capture (%d bytes)"
                 % (len(published), len(captured)))
        print("end_to_end: kestrin_decode.exe published the capture's %d bytes to the broker, "
              "every byte in order" % len(published))
        config = subprocess.run([wine, a.config, "--port", nmea.name, "message", "--message",
                                 "ECEF_POS_VELOCITY_STATUS"], env=env, capture_output=True,
                                text=True, timeout=120)
        print("kestrin_config.exe:", config.stdout.strip(), config.stderr.strip())
        if config.returncode != 0:
            fail("kestrin_config.exe ended with status %d" % config.returncode)
    finally:
        stop.set()
        t.join()
        capture.close()
        sim.kill()
        sim.wait()
        broker.stop()
        for line in (window_bin, decode_bin, nmea):
            line.close()

    linux = subprocess.run([os.path.join(a.host_tools, "kestrin_decode"),
                            os.path.join(a.work, "capture.bin")], capture_output=True, check=True)
    window_log = open(files["window.csv"], "rb").read()
    decode_out = open(files["decode.csv"], "rb").read()
    window_lines = window_log.split(b"\r\n")
    if window_lines[-1] != b"" or any(b"\n" in x for x in window_lines):
        fail("the window's log does not end every line with CR LF")
    window_lines.pop()
    print("end_to_end: %d records in the window's log" % len(window_lines))
    if len(window_lines) < STREAM_SECONDS // 2:
        fail("too few records in the window's log: %d" % len(window_lines))
    if decode_out.split(b"\r\n")[:-1] != window_lines:
        fail("kestrin_decode.exe's records differ from the window's log:\n%r\n%r"
             % (decode_out, window_log))
    if linux.stdout.split(b"\n")[:-1] != window_lines:
        fail("the Linux build's records differ from the window's log:\n%r\n%r"
             % (linux.stdout, window_log))
    print("end_to_end: the window's log, kestrin_decode.exe's and the Linux records agree")


if __name__ == "__main__":
    main()
