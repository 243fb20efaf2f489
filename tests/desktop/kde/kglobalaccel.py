#!/usr/bin/python3
"""KDE's shortcut service (org.kde.kglobalaccel, inside KWin) as the tests see it.

  kglobalaccel.py list                      every component: {unique name: {shortcut: [keys]}}
  kglobalaccel.py press COMPONENT SHORTCUT  presses a shortcut as its keys would
  kglobalaccel.py set COMPONENT SHORTCUT KEY
                                            gives it another key (a Qt key code), as the user
                                            would in System Settings
"""
import json
import sys

import dbus

SERVICE = "org.kde.kglobalaccel"
COMPONENT = "org.kde.kglobalaccel.Component"


def components(bus):
    accel = dbus.Interface(bus.get_object(SERVICE, "/kglobalaccel"), "org.kde.KGlobalAccel")
    found = {}
    for path in accel.allComponents():
        component = dbus.Interface(bus.get_object(SERVICE, path), COMPONENT)
        name = str(bus.get_object(SERVICE, path).Get(
            COMPONENT, "uniqueName", dbus_interface=dbus.PROPERTIES_IFACE))
        shortcuts = {}
        for info in component.allShortcutInfos():
            # (uniqueName, friendlyName, componentUnique, componentFriendly,
            #  contextUnique, contextFriendly, keys, defaultKeys)
            shortcuts[str(info[0])] = [int(k) for k in info[6]]
        found[name] = {"path": str(path), "shortcuts": shortcuts}
    return found


def main():
    bus = dbus.SessionBus()
    command = sys.argv[1]
    if command == "list":
        print(json.dumps(components(bus)))
    elif command == "press":
        path = components(bus)[sys.argv[2]]["path"]
        dbus.Interface(bus.get_object(SERVICE, path), COMPONENT).invokeShortcut(sys.argv[3])
    elif command == "set":
        found = components(bus)[sys.argv[2]]
        accel = dbus.Interface(bus.get_object(SERVICE, "/kglobalaccel"),
                               "org.kde.KGlobalAccel")
        # The action's id: component and shortcut, unique then friendly names.
        action = dbus.Array([sys.argv[2], sys.argv[3], "", ""], signature="s")
        accel.setForeignShortcut(action, dbus.Array([int(sys.argv[4])], signature="i"))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
