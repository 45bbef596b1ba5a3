#!/usr/bin/env python3
"""A stand-in desktop notification service for engine tests.

Owns org.freedesktop.Notifications on the bus in DBUS_SESSION_BUS_ADDRESS and writes one JSON
line on standard output for each call it gets ({"call": "Notify", ...}), after a first line
{"ready": true}. Its capabilities are its arguments ("actions" and "body" when none are
given). JSON lines on standard input make it act like a user or a desktop:
  {"invoke": ID, "action": "default"}  sends ActivationToken and ActionInvoked, as a click
  {"close": ID, "reason": 2}           sends NotificationClosed
"""

import json
import sys
import threading

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def emit(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


def plain(value):
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Struct):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.String, str)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte,)):
        return int(value)
    if isinstance(value, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, int)):
        return int(value)
    return str(value)


class Service(dbus.service.Object):
    def __init__(self, bus, capabilities):
        super().__init__(bus, PATH)
        self.next_id = 1
        self.capabilities = capabilities

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        nid = self.next_id
        self.next_id += 1
        image = hints.get("image-data")
        emit({"call": "Notify", "id": nid, "app_name": str(app_name), "app_icon": str(app_icon),
              "summary": str(summary), "body": str(body), "actions": plain(actions),
              "hints": sorted(str(k) for k in hints.keys()),
              "desktop_entry": str(hints.get("desktop-entry", "")),
              "image_size": [int(image[0]), int(image[1]), len(image[6])] if image else None})
        return dbus.UInt32(nid)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        emit({"call": "CloseNotification", "id": int(nid)})
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        emit({"call": "GetCapabilities"})
        return self.capabilities

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("stand-in", "tests", "1", "1.2")

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    @dbus.service.signal(NAME, signature="us")
    def ActivationToken(self, nid, token):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Service(bus, sys.argv[1:] or ["actions", "body"])
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # owned while referenced
    loop = GLib.MainLoop()

    def command(line):
        order = json.loads(line)
        if "invoke" in order:
            nid = dbus.UInt32(order["invoke"])
            service.ActivationToken(nid, "")
            service.ActionInvoked(nid, order.get("action", "default"))
        elif "close" in order:
            service.NotificationClosed(dbus.UInt32(order["close"]),
                                       dbus.UInt32(order.get("reason", 2)))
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
