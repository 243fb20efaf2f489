#!/usr/bin/env python3
"""The running program's transfer server as devices on one network see it: a device without
the token that floods it with idle connections neither locks a phone on another address out
nor raises the program's open descriptors past a fixed cap, neither does a neighbour flooding
from 2 or 32 addresses while the phone with the token polls, waits, sends and uploads, and a
device name cut at its limit reaches the state document as whole characters."""

import json
import os
import queue
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

TESSARIN = os.environ["TESSARIN"]
SOCKET_CAP = 64  # all sockets of the server together
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def get(port, target, headers=(), source="127.0.0.2", method="GET", body=b"", timeout=10):
    """One request from `source`; the status and the body, or (0, b"") when unanswered."""
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    head = f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "".join(h + "\r\n" for h in headers)
    head += f"Content-Length: {len(body)}\r\n" if body else ""
    try:
        s.sendall((head + "\r\n").encode() + body)
    except OSError:
        pass
    data = b""
    try:
        while chunk := s.recv(65536):
            data += chunk
    except OSError:
        pass
    s.close()
    head, _, body = data.partition(b"\r\n\r\n")
    parts = head.split(b" ", 2)
    return (int(parts[1]) if len(parts) > 1 else 0), body


class Flood:
    """Connections without the token from `addresses` addresses, each sending part of a head and
    opened again as soon as the server closes it."""

    def __init__(self, port, addresses, per_address):
        self.port = port
        self.sources = [f"127.0.2.{a + 1}" for a in range(addresses) for _ in range(per_address)]
        self.stop = False
        self.reopened = 0
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def open(self, source):
        s = socket.socket()
        s.settimeout(1)
        s.bind((source, 0))
        try:
            s.connect(("127.0.0.1", self.port))
            s.send(b"GET / HTTP/1.1\r\nX-Slow: ")
        except OSError:
            pass
        s.setblocking(False)
        return s

    def run(self):
        open_sockets = {self.open(source): source for source in self.sources}
        while not self.stop:
            readable, _, _ = select.select(list(open_sockets), [], [], 0.01)
            for s in readable:
                try:
                    if s.recv(4096):
                        continue
                except BlockingIOError:
                    continue
                except OSError:
                    pass
                source = open_sockets.pop(s)
                s.close()
                open_sockets[self.open(source)] = source
                self.reopened += 1
        for s in open_sockets:
            s.close()

    def end(self):
        self.stop = True
        self.thread.join()


def phone_through_flood(port, base, addresses, per_address):
    """The phone with the token polls, waits for a change, sends a text and uploads a file while
    the neighbour floods; every one of its requests must be answered."""
    phone = ["X-Tessarin-Device: phone-with-the-token", "X-Tessarin-Kind: phone"]
    source = "127.0.0.9"
    flood = Flood(port, addresses, per_address)
    try:
        deadline = time.time() + 20
        while flood.reopened < 100 and time.time() < deadline:
            time.sleep(0.05)
        check(flood.reopened >= 100, f"{addresses} addresses: the flood runs ({flood.reopened})")
        for round in range(3):
            what = f"{addresses} addresses, round {round}"
            status, body = get(port, base + "/state?rev=-1", phone, source)
            check(status == 200, f"{what}: poll answered ({status})")
            rev = json.loads(body)["rev"] if status == 200 else -1
            waited = {}
            waiter = threading.Thread(target=lambda: waited.update(zip(
                ("status", "body"), get(port, f"{base}/state?rev={rev}&wait=1", phone, source, timeout=30))))
            waiter.start()
            time.sleep(0.3)
            status, _ = get(port, base + "/text", phone, source, "POST", f"第 {round} 条".encode())
            check(status == 200, f"{what}: text sent ({status})")
            waiter.join()
            check(waited.get("status") == 200 and b'"messages"' in waited.get("body", b""),
                  f"{what}: the waiting poll brings the text ({waited.get('status')})")
            status, _ = get(port, base + f"/file?name=up-{round}.bin", phone, source, "POST",
                            os.urandom(1 << 20), timeout=30)
            check(status == 200, f"{what}: upload answered ({status})")
    finally:
        flood.end()


def main():
    work = tempfile.mkdtemp(prefix="tessarin-limits-")
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, ".config"),
               XDG_DATA_HOME=os.path.join(work, ".local/share"))
    proc = subprocess.Popen([TESSARIN, "share", "--address", "127.0.0.1", "--minutes", "5"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(l) for l in proc.stdout], daemon=True).start()
    flood = []
    try:
        url = lines.get(timeout=30).decode().strip()
        parsed = urllib.parse.urlsplit(url)
        port, base = parsed.port, parsed.path
        status, _ = get(port, base + "/state?rev=-1")
        check(status == 200, f"state answers before the flood ({status})")
        before = descriptors(proc.pid)

        for _ in range(300):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            s.connect(("127.0.0.1", port))
            flood.append(s)
        status, _ = get(port, base + "/state?rev=-1",
                        ["X-Tessarin-Device: phone-on-another-address"])
        check(status == 200, f"a phone on another address is answered during the flood ({status})")
        grown = descriptors(proc.pid) - before
        check(grown <= SOCKET_CAP, f"300 idle connections hold at most {SOCKET_CAP} descriptors ({grown})")

        for s in flood:
            s.close()
        flood = []
        phone_through_flood(port, base, 2, 48)
        phone_through_flood(port, base, 32, 4)

        thai = "\u0e01" * 23
        name = urllib.parse.quote(thai + "\U0001F600\U0001F600")
        status, body = get(port, base + "/state?rev=-1",
                           ["X-Tessarin-Device: thai-device-01", "X-Tessarin-Name: " + name])
        check(status == 200, f"state with a long name answers ({status})")
        check(b"\\ud83d" not in body.lower(), "no lone surrogate escape in the state document")
        names = [p["name"] for p in json.loads(body.decode("utf-8"))["peers"]
                 if p["id"] == "thai-device-01"]
        check(names == [thai + "\U0001F600"], f"the name is cut to 24 whole characters: {names!r}")
    finally:
        for s in flood:
            s.close()
        proc.terminate()
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        subprocess.run(["rm", "-rf", work])
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)
    print("transfer limits: all checks passed")


if __name__ == "__main__":
    main()
