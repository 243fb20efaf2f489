"""Gives a headless mutter a keyboard and keeps it while this process lives.

mutter --headless has no input devices, and a Wayland seat without a keyboard gets no
focus, so clients that copy or paste through focus (wl-clipboard on GNOME) refuse to work.
A RemoteDesktop session adds virtual devices at its first event, and removes them when
the D-Bus connection that made it goes away.
"""
import signal
import sys

import dbus

SERVICE = "org.gnome.Mutter.RemoteDesktop"
SHIFT_L = 0xFFE1

bus = dbus.SessionBus()
desktop = dbus.Interface(bus.get_object(SERVICE, "/org/gnome/Mutter/RemoteDesktop"), SERVICE)
session = dbus.Interface(bus.get_object(SERVICE, desktop.CreateSession()), SERVICE + ".Session")
session.Start()
session.NotifyKeyboardKeysym(dbus.UInt32(SHIFT_L), True)
session.NotifyKeyboardKeysym(dbus.UInt32(SHIFT_L), False)
print("ready", flush=True)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
while True:
    signal.pause()
