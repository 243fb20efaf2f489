#!/usr/bin/python3
"""A GlobalShortcuts portal for tests, on the session bus of the test's own session.

Owns org.freedesktop.portal.Desktop and answers CreateSession and BindShortcuts the way
xdg-desktop-portal does: a Response signal from a request object whose path the caller chose
with its handle_token. Each BindShortcuts is written as JSON to RECORD; the test presses a
shortcut through the org.tessarin.test.FakePortal.Press method, which emits Activated.

usage: fake_portal.py RECORD
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
CONTROL = "org.tessarin.test.FakePortal"
ROOT = "/org/freedesktop/portal/desktop"


def sender_element(sender):
    return sender[1:].replace(".", "_")


def trigger_description(trigger):
    # How KDE describes the trigger it settled on, e.g. "Meta+Shift+V".
    names = {"CTRL": "Ctrl", "ALT": "Alt", "SHIFT": "Shift", "LOGO": "Meta"}
    parts = trigger.split("+") if trigger else []
    mods = [names[p] for p in ("LOGO", "CTRL", "ALT", "SHIFT") if p in parts]
    keys = [p.upper() for p in parts if p not in names]
    return "+".join(mods + keys)


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, ROOT)
        self.bus = bus
        self.record = record
        self.requests = []
        self.session = None

    def answer(self, sender, options, results):
        token = str(options.get("handle_token", "request%d" % len(self.requests)))
        path = "%s/request/%s/%s" % (ROOT, sender_element(sender), token)
        request = Request(self.bus, path)
        self.requests.append(request)

        def respond():
            request.Response(dbus.UInt32(0), dbus.Dictionary(results, signature="sv"))
            return False

        GLib.idle_add(respond)
        return dbus.ObjectPath(path)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == PORTAL and name == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException(
            "no property %s.%s" % (interface, name),
            name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(PORTAL, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        token = str(options.get("session_handle_token", "session"))
        self.session = "%s/session/%s/%s" % (ROOT, sender_element(sender), token)
        # The real portal sends the session handle as a string.
        return self.answer(sender, options, {"session_handle": dbus.String(self.session)})

    @dbus.service.method(PORTAL, in_signature="oa(sa{sv})sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        bound = [{"id": str(shortcut_id),
                  "description": str(props.get("description", "")),
                  "preferred_trigger": str(props.get("preferred_trigger", ""))}
                 for shortcut_id, props in shortcuts]
        with open(self.record, "w", encoding="utf-8") as f:
            json.dump({"session": str(session), "known_session": str(session) == self.session,
                       "shortcuts": bound}, f, ensure_ascii=False)
        results = dbus.Array(
            [dbus.Struct((s["id"], dbus.Dictionary(
                {"description": s["description"],
                 "trigger_description": trigger_description(s["preferred_trigger"])},
                signature="sv"))) for s in bound],
            signature="(sa{sv})")
        return self.answer(sender, options, {"shortcuts": results})

    @dbus.service.signal(PORTAL, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(CONTROL, in_signature="s")
    def Press(self, shortcut_id):
        self.Activated(dbus.ObjectPath(self.session), shortcut_id, dbus.UInt64(0),
                       dbus.Dictionary({}, signature="sv"))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, sys.argv[1])
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    main()
