#!/usr/bin/env python3
"""A stand-in file manager for engine tests: owns org.freedesktop.FileManager1 on the bus in
DBUS_SESSION_BUS_ADDRESS, writes {"ready": true} on standard output, then one JSON line per
ShowItems call ({"call": "ShowItems", "uris": [...], "startup_id": ...})."""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"


def emit(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


class FileManager(dbus.service.Object):
    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        emit({"call": "ShowItems", "uris": [str(u) for u in uris],
              "startup_id": str(startup_id)})


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    FileManager(bus, PATH)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # owned while referenced
    emit({"ready": True, "name": name.get_name()})
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
