"""Runs GNOME's mutter as `mutter` would, with a keyboard layout the tests can change.

usage: mutter-host.py ENVFILE KEYMAPFILE MUTTER-ARGUMENT...

Bare mutter always types with the US layout (GNOME Shell sets the layouts of the user's
input sources); this host does what the shell does through mutter's own library. Once mutter
runs, ENVFILE receives the environment it gives its clients (DISPLAY, XAUTHORITY), one
variable a line. Writing "LAYOUTS<TAB>VARIANTS<TAB>ACTIVE" to KEYMAPFILE (e.g.
"us,us<TAB>,dvorak<TAB>1") sets that keymap and active layout; KEYMAPFILE.applied then holds the
same line.
"""
import os
import signal
import sys

import gi

gi.require_version("Meta", "11")
from gi.repository import GLib, Meta  # noqa: E402

envfile, keymapfile = sys.argv[1], sys.argv[2]
context = Meta.create_context("mutter")
context.configure(["mutter"] + sys.argv[3:])
context.set_plugin_name("libdefault")
context.setup()
context.start()
backend = context.get_backend()


def write(path, text):
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def tell_environment():
    # XWayland comes up a moment after mutter; its variables are set in mutter's own
    # environment, which Python's copy does not see.
    if not GLib.getenv("DISPLAY"):
        return True
    env = dict(os.environ)
    for name in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"):
        if GLib.getenv(name):
            env[name] = GLib.getenv(name)
    write(envfile, "".join(f"{k}={v}\n" for k, v in env.items() if "\n" not in v))
    return False


applied = None


def follow_keymap():
    global applied
    try:
        with open(keymapfile, encoding="utf-8") as f:
            line = f.read().strip("\n")
    except FileNotFoundError:
        return True
    if line != applied:
        layouts, variants, active = line.split("\t")
        backend.set_keymap(layouts, variants, "")
        backend.lock_layout_group(int(active))
        applied = line
        write(keymapfile + ".applied", line)
    return True


GLib.timeout_add(50, tell_environment)
GLib.timeout_add(100, follow_keymap)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: context.terminate() or False)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, lambda: context.terminate() or False)
context.run_main_loop()
