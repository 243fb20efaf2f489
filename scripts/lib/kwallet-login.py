#!/usr/bin/python3
"""Starts kwalletd5 the way a Plasma login does (pam_kwallet5): the login password's hash
comes through a pipe and the session's environment through a socket, and the wallet
"kdewallet" is opened with that hash (and created with it on a first login), so that
programs reach it without a password prompt. Prints "ready" once kwalletd5 took its name
on the session bus, then waits for it.

usage: kwallet-login.py
"""
import os
import secrets
import socket
import subprocess
import sys
import tempfile
import time

HASH_SIZE = 64  # PBKDF2-SHA512, as pam_kwallet5 derives it


def main():
    folder = tempfile.mkdtemp(prefix="kwallet-login.")
    path = os.path.join(folder, "socket")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(1)
    read_end, write_end = os.pipe()
    # kwalletd5 looks at --pam-login only when told it comes from the login.
    daemon = subprocess.Popen(
        ["kwalletd5", "--pam-login", str(read_end), str(listener.fileno())],
        pass_fds=(read_end, listener.fileno()),
        env=dict(os.environ, PAM_KWALLET5_LOGIN=path))
    os.close(read_end)
    listener.close()
    # A login password nobody knows: this wallet lives as long as the session.
    os.write(write_end, secrets.token_bytes(HASH_SIZE))
    os.close(write_end)
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as session:
        session.connect(path)
        session.sendall("".join("%s=%s\n" % item for item in os.environ.items()).encode())
    os.unlink(path)
    os.rmdir(folder)

    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and daemon.poll() is None:
        owner = subprocess.run(
            ["dbus-send", "--session", "--dest=org.freedesktop.DBus", "--print-reply",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
             "string:org.kde.kwalletd5"], capture_output=True)
        if owner.returncode == 0:
            print("ready", flush=True)
            return daemon.wait()
        time.sleep(0.1)
    print("kwalletd5 did not come up", file=sys.stderr)
    daemon.kill()
    return 1


if __name__ == "__main__":
    sys.exit(main())
