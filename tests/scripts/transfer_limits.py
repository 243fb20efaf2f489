#!/usr/bin/env python3
"""The running program's transfer server as devices on one network see it: a device without
the token that floods it with idle connections neither locks a phone on another address out
nor raises the program's open descriptors past a fixed cap, and a device name cut at its
limit reaches the state document as whole characters."""

import json
import os
import queue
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


def get(port, target, headers=(), source="127.0.0.2"):
    """One request from `source`; the status and the body, or (0, b"") when unanswered."""
    s = socket.socket()
    s.settimeout(10)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    head = f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "".join(h + "\r\n" for h in headers)
    s.sendall((head + "\r\n").encode())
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
