"""Presses keys on a headless mutter as a keyboard would; the arguments are X keysyms.

The RemoteDesktop session lives as long as this D-Bus connection, and its keyboard appears
with its first event: pass a modifier first when the first key must not be lost.
"""
import sys
import time

import dbus

SERVICE = "org.gnome.Mutter.RemoteDesktop"

bus = dbus.SessionBus()
desktop = dbus.Interface(bus.get_object(SERVICE, "/org/gnome/Mutter/RemoteDesktop"), SERVICE)
session = dbus.Interface(bus.get_object(SERVICE, desktop.CreateSession()), SERVICE + ".Session")
session.Start()
for keysym in sys.argv[1:]:
    for pressed in (True, False):
        session.NotifyKeyboardKeysym(dbus.UInt32(int(keysym, 0)), pressed)
    time.sleep(0.2)
session.Stop()
