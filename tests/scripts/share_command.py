#!/usr/bin/env python3
"""`tessarin share` end to end on loopback: the printed URL answers, the printed QR code
decodes to it, the given file is posted and downloadable, uploads are printed as they
arrive, Ctrl+C ends it with exit 0, and without a LAN address it refuses plainly."""

import json
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

TESSARIN = os.environ["TESSARIN"]
LAN_MESSAGE = "没有可用的局域网地址。请确认这台电脑已连接 Wi-Fi 或有线网络。"
DEVICE = ["-H", "X-Tessarin-Device: script-device-01", "-H", "X-Tessarin-Name: curl%20%E6%B5%8B%E8%AF%95",
          "-H", "X-Tessarin-Kind: desktop"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def curl(*args, data=None):
    result = subprocess.run(["curl", "-sS", "--max-time", "20", "-w", "\n%{http_code}", *args],
                            input=data, capture_output=True, check=False)
    body, _, status = result.stdout.rpartition(b"\n")
    return int(status or 0), body


def lines_of(stream, into):
    for raw in iter(stream.readline, b""):
        into.put(raw.decode("utf-8", "replace").rstrip("\n"))
    into.put(None)


def next_line(lines, timeout=20):
    try:
        return lines.get(timeout=timeout)
    except queue.Empty:
        return None


def wait_for_line(lines, needle, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        line = next_line(lines, max(0.1, end - time.time()))
        if line is None:
            return None
        if needle in line:
            return line
    return None


QR_GLYPHS = {"█": (1, 1), "▀": (1, 0), "▄": (0, 1), " ": (0, 0)}  # 1 = light module


def decode_half_blocks(qr_lines, work):
    """Turns the printed half-block code back into a picture and lets zbarimg read it."""
    scale = 4
    width = max(len(l) for l in qr_lines)
    rows = []
    for line in qr_lines:
        top, bottom = [], []
        for ch in line.ljust(width):
            t, b = QR_GLYPHS[ch]
            top.append(t)
            bottom.append(b)
        rows += [top, bottom]
    pixels = bytearray()
    for row in rows:
        scaled = bytearray()
        for light in row:
            scaled += bytes([255 if light else 0]) * scale
        pixels += bytes(scaled) * scale
    path = os.path.join(work, "qr.pgm")
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width * scale, len(rows) * scale))
        f.write(pixels)
    out = subprocess.run(["zbarimg", "--quiet", "--raw", "-Sbinary", path], capture_output=True)
    return out.stdout.rstrip(b"\n").decode("utf-8", "replace")


def run_session(work, env):
    shared = os.path.join(work, "报告 final.txt")
    shared_bytes = "给手机的文件\n".encode() * 1000
    with open(shared, "wb") as f:
        f.write(shared_bytes)

    proc = subprocess.Popen([TESSARIN, "share", "--address", "127.0.0.1", "--minutes", "1", shared],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out, err = queue.Queue(), queue.Queue()
    threading.Thread(target=lines_of, args=(proc.stdout, out), daemon=True).start()
    threading.Thread(target=lines_of, args=(proc.stderr, err), daemon=True).start()
    try:
        url = next_line(out)
        check(url is not None and re.fullmatch(r"http://127\.0\.0\.1:\d+/t/[A-Za-z0-9_-]{43}", url),
              f"first line is the URL alone: {url!r}")
        if not url:
            return
        qr_lines, line = [], next_line(out)
        while line is not None and line and set(line) <= set(QR_GLYPHS):
            qr_lines.append(line)
            line = next_line(out)
        check(len(qr_lines) >= 10, f"a QR code follows the URL ({len(qr_lines)} lines)")
        check(decode_half_blocks(qr_lines, work) == url, "the printed QR code decodes to the URL")

        # The given file was posted from this computer at start.
        check(line is not None and "报告 final.txt" in line, f"the shared file is listed: {line!r}")

        status, page = curl(url)
        check(status == 200 and b"<" in page, f"the page answers ({status})")
        status, _ = curl(url.rsplit("/", 1)[0] + "/wrong")
        check(status == 404, f"a wrong token gets 404 ({status})")

        status, body = curl(*DEVICE, url + "/state?rev=-1")
        check(status == 200, f"state answers ({status})")
        state = json.loads(body) if status == 200 else {}
        files = [m for m in state.get("messages", []) if m.get("kind") == "file"]
        check(len(files) == 1 and files[0]["name"] == "报告 final.txt" and files[0]["from"] == "mac",
              f"the state lists the shared file: {state.get('messages')}")
        if files:
            status, content = curl(url + "/item/" + files[0]["id"])
            check(status == 200 and content == shared_bytes, f"the shared file downloads ({status})")

        text = "来自 curl 的文字 \x1b[31mred"
        status, answer = curl(*DEVICE, "-X", "POST", "--data-binary", "@-", url + "/text",
                              data=text.encode())
        check(status == 200, f"text upload accepted ({status} {answer!r})")
        line = wait_for_line(out, "来自 curl 的文字")
        check(line is not None and "curl 测试" in line, f"the text is printed with its device: {line!r}")
        check(line is not None and "\x1b" not in line, "control characters of a device never reach the terminal")

        upload = os.urandom(5000)
        name = urllib.parse.quote("../照片.png")
        status, _ = curl(*DEVICE, "-X", "POST", "--data-binary", "@-", url + "/file?name=" + name,
                         data=upload)
        check(status == 200, f"file upload accepted ({status})")
        line = wait_for_line(out, "照片.png")
        saved = os.path.join(env["HOME"], "Downloads", "Tessarin", "-照片.png")
        check(line is not None and saved in line, f"the received file is printed with its place: {line!r}")
        check(os.path.isfile(saved) and open(saved, "rb").read() == upload, "the upload is stored")
    finally:
        proc.send_signal(signal.SIGINT)
        try:
            code = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            code = proc.wait()
        check(code == 0, f"Ctrl+C ends with exit 0 (got {code})")
        errors = []
        while True:
            e = next_line(err, 1)
            if e is None:
                break
            errors.append(e)
        check(not any("ERROR: " in e or "runtime error" in e for e in errors),
              "no sanitizer reports:\n" + "\n".join(errors))


def has_private_ipv4():
    import fcntl
    import struct
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for _, name in socket.if_nameindex():
        if name == "lo":
            continue
        try:
            packed = fcntl.ioctl(s.fileno(), 0x8915, struct.pack("256s", name.encode()[:15]))
        except OSError:
            continue
        a, b = packed[20], packed[21]
        if a in (10, 127) or (a == 172 and 16 <= b <= 31) or (a, b) in ((192, 168), (169, 254)):
            return True
    return False


def run_without_lan(env):
    command = [TESSARIN, "share", "--minutes", "1"]
    if subprocess.run(["unshare", "-rn", "true"], capture_output=True).returncode == 0:
        command = ["unshare", "-rn"] + command  # a network of loopback only
    elif has_private_ipv4():
        print("skipped the no-LAN case: this machine has a private address", flush=True)
        return
    result = subprocess.run(command, capture_output=True, env=env, timeout=60)
    output = (result.stdout + result.stderr).decode("utf-8", "replace")
    check(result.returncode != 0, f"no LAN address means a non-zero exit ({result.returncode})")
    check(LAN_MESSAGE in output and "--address" in output, f"the LAN message and hint: {output!r}")
    check(result.stdout.strip() == b"", "nothing on stdout that a script could take for a URL")


def main():
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("QT_QPA_PLATFORM", None)
        run_session(work, env)
        run_without_lan(env)
        bad = subprocess.run([TESSARIN, "share", "--minutes", "0"], capture_output=True, env=env)
        check(bad.returncode == 2 and "--minutes" in bad.stderr.decode(), "a bad option is refused")
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        sys.exit(1)
    print("share command: all checks passed")


if __name__ == "__main__":
    main()
