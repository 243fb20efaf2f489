#!/usr/bin/python3
"""A GlobalShortcuts portal for tests, on the session bus of the test's own session.

Owns org.freedesktop.portal.Desktop and answers CreateSession and BindShortcuts the way
xdg-desktop-portal does: a Response signal from a request object whose path the caller chose
with its handle_token. Like KDE, it keeps one shortcut set per session token, across
sessions, with the keys the user gave them. Two backends:

  plasma527  takes the shortcuts from CreateSession's options and answers them there; its
             BindShortcuts binds nothing, answers an empty list and opens System Settings
  bind       (newer portals) ignores them in CreateSession and binds in BindShortcuts

Every call is written as JSON to RECORD. The test drives it through
org.tessarin.test.FakePortal: Press emits Activated; Rebind gives a shortcut another key,
as the user would in System Settings.

usage: fake_portal.py RECORD [plasma527|bind]
"""
import json
import os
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


def plain(shortcuts):
    return [{"id": str(shortcut_id),
             "description": str(props.get("description", "")),
             "preferred_trigger": str(props.get("preferred_trigger", ""))}
            for shortcut_id, props in shortcuts]


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, record, backend):
        super().__init__(bus, ROOT)
        self.bus = bus
        self.record_path = record
        self.backend = backend
        self.requests = []
        self.session = None
        self.token = None
        # Shortcut sets by session token: id -> key description.
        self.sets = {}
        self.log = {"backend": backend, "sessions": [], "create_session_shortcuts": [],
                    "bind_calls": [], "settings_opened": 0}

    def write(self):
        with open(self.record_path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(self.log, f, ensure_ascii=False)
        os.replace(self.record_path + ".tmp", self.record_path)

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

    def listed(self, ids):
        held = self.sets.get(self.token, {})
        return dbus.Array(
            [dbus.Struct((i, dbus.Dictionary({"trigger_description": held[i]}, signature="sv")))
             for i in ids if i in held],
            signature="(sa{sv})")

    def register(self, shortcuts):
        held = self.sets.setdefault(self.token, {})
        for s in shortcuts:
            # A set that exists keeps the keys it has.
            held.setdefault(s["id"], trigger_description(s["preferred_trigger"]))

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
        self.token = str(options.get("session_handle_token", "session"))
        self.session = "%s/session/%s/%s" % (ROOT, sender_element(sender), self.token)
        given = plain(options.get("shortcuts", []))
        self.log["sessions"].append(self.token)
        self.log["create_session_shortcuts"].append(given)
        # The real portal sends the session handle as a string.
        results = {"session_handle": dbus.String(self.session)}
        if self.backend == "plasma527":
            self.register(given)
            results["shortcuts"] = self.listed([s["id"] for s in given])
        self.write()
        return self.answer(sender, options, results)

    @dbus.service.method(PORTAL, in_signature="oa(sa{sv})sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        given = plain(shortcuts)
        self.log["bind_calls"].append({"known_session": str(session) == self.session,
                                       "shortcuts": given})
        if self.backend == "plasma527":
            self.log["settings_opened"] += 1
            results = {"shortcuts": dbus.Array([], signature="(sa{sv})")}
        else:
            self.register(given)
            results = {"shortcuts": self.listed([s["id"] for s in given])}
        self.write()
        return self.answer(sender, options, results)

    @dbus.service.signal(PORTAL, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(CONTROL, in_signature="s")
    def Press(self, shortcut_id):
        self.Activated(dbus.ObjectPath(self.session), shortcut_id, dbus.UInt64(0),
                       dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(CONTROL, in_signature="ss")
    def Rebind(self, shortcut_id, keys):
        self.sets.setdefault(self.token, {})[shortcut_id] = keys


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = sys.argv[2] if len(sys.argv) > 2 else "bind"
    portal = Portal(bus, sys.argv[1], backend)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    main()
