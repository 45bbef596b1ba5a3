#!/usr/bin/env python3
"""A stand-in desktop portal for engine tests: its Settings interface has the appearance
colour scheme, whose first value is the one argument.

Owns org.freedesktop.portal.Desktop on the bus in DBUS_SESSION_BUS_ADDRESS and writes
{"ready": true} on standard output once it does. JSON lines on standard input:
  {"set": N}       changes the colour scheme to N and signals SettingChanged
  {"imposter": N}  signals the same change to N from another connection that owns nothing
Each order is answered with {"done": ...} once the bus has taken its signal.
"""

import json
import sys
import threading

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"


def emit(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


class Settings(dbus.service.Object):
    def __init__(self, bus, value):
        super().__init__(bus, PATH)
        self.value = value

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        if (namespace, key) != (NAMESPACE, KEY):
            raise dbus.exceptions.DBusException("no such setting",
                                                name="org.freedesktop.portal.Error.NotFound")
        # Read answers with the value wrapped once more, as portals have always done.
        return dbus.UInt32(self.value, variant_level=2)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass


def settled(bus):
    """The bus handles one connection's messages in order: once it answers, it has routed what
    was sent before."""
    bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetId", "", [])


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Settings(bus, int(sys.argv[1]))
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # owned while referenced
    stranger = dbus.bus.BusConnection(dbus.bus.BUS_SESSION)
    imposter = Settings(stranger, 0)
    loop = GLib.MainLoop()

    def command(line):
        order = json.loads(line)
        if "set" in order:
            portal.value = order["set"]
            portal.SettingChanged(NAMESPACE, KEY, dbus.UInt32(order["set"]))
            settled(bus)
        elif "imposter" in order:
            imposter.SettingChanged(NAMESPACE, KEY, dbus.UInt32(order["imposter"]))
            settled(stranger)
        emit({"done": order})
        return False

    def read_commands():
        for line in sys.stdin:
            if line.strip():
                GLib.idle_add(command, line)
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_commands, daemon=True).start()
    emit({"ready": True, "name": name.get_name()})
    loop.run()


if __name__ == "__main__":
    main()
