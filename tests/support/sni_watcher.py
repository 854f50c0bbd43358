#!/usr/bin/env python3
"""A panel's StatusNotifierWatcher on the session bus, for tests of the tray item.

Prints "ready" once it owns the watcher's name and "registered <bus name> <object path>" for each
item that registers. Reads commands on standard input, one a line, and answers one line each:
  menu           -> the item's menu as JSON: [{"id": n, "label": text, "enabled": bool}, ...]
  click <label>  -> "clicked <label>" after sending the entry a click, or "error <why>"
  title          -> the item's title
"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

items = []  # (bus name, object path)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        # An item names either its object path (then the sender is its bus name) or its bus name.
        name, item_path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        items.append((name, item_path))
        connection.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                               GLib.Variant("(s)", (name + item_path,)))
        say(f"registered {name} {item_path}")
    invocation.return_value(None)


def on_get(connection, sender, path, interface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [n + p for n, p in items])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def item_property(name):
    bus_name, path = items[-1]
    reply = bus.call_sync(bus_name, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                          GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def menu_entries():
    bus_name, _ = items[-1]
    menu_path = item_property("Menu")
    layout = bus.call_sync(bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
    _, (_, _, children) = layout.unpack()
    entries = []
    for child in children:
        entry_id, props, _ = child
        if props.get("type") == "separator":
            continue
        entries.append({"id": entry_id, "label": props.get("label", ""), "enabled": props.get("enabled", True)})
    return bus_name, menu_path, entries


def on_input(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    command = line.strip()
    try:
        if command == "menu":
            say(json.dumps(menu_entries()[2]))
        elif command == "title":
            say(item_property("Title"))
        elif command.startswith("click "):
            label = command[len("click "):]
            bus_name, menu_path, entries = menu_entries()
            match = [e for e in entries if e["label"] == label]
            if not match:
                say(f"error no entry {label}")
            else:
                bus.call_sync(bus_name, menu_path, "com.canonical.dbusmenu", "Event",
                              GLib.Variant("(isvu)", (match[0]["id"], "clicked", GLib.Variant("i", 0), 0)),
                              None, Gio.DBusCallFlags.NONE, 5000, None)
                say(f"clicked {label}")
        else:
            say(f"error unknown command {command}")
    except GLib.Error as e:
        say(f"error {e.message}")
    return True


node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)


def on_name(connection, name):
    say("ready")


Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, on_name, None)
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                  on_input)
loop.run()
