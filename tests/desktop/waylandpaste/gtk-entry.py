"""A native Wayland GTK window with one text entry, the target of a paste.

Writes the entry's text to the file named by the first argument whenever it changes, and
"focused" beside it (FILE.focus) once the entry has the keyboard.
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

out = sys.argv[1]


def write(path, text):
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def focused(widget, event):
    write(out + ".focus", "focused")
    return False


window = Gtk.Window(title="Tessarin paste target")
window.set_default_size(400, 80)
entry = Gtk.Entry()
entry.connect("changed", lambda e: write(out, e.get_text()))
entry.connect("focus-in-event", focused)
window.add(entry)
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()
Gtk.main()
