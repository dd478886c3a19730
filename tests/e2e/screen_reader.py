#!/usr/bin/python3
"""Stands in for a screen reader on the session's accessibility bus: it answers
each activation and focus change at once with queries of its own, as Orca does
(the window's name and role, its children's names, states and places, the
focused control), so the program answers them while it is still activating a
window. Prints "ready" once it listens; writes into PATH how many events it
received and how many of them it read to the end (an object that goes away
while it is read, as a box closed at once does, ends its reading).

usage: screen_reader.py PATH
"""

import os
import sys
import time

import pyatspi

EVENTS = ("window:activate", "window:deactivate", "focus:", "object:state-changed:focused",
          "object:state-changed:active")
received = answered = 0


def read(acc, depth=0):
    """What a screen reader reads of a window to speak it: every object's name,
    role, states and extents, down the tree."""
    if acc is None or depth > 8:
        return
    acc.name, acc.getRole(), acc.getState().getStates()
    try:
        acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        pass
    for index in range(acc.childCount):
        read(acc.getChildAtIndex(index), depth + 1)


def window_of(acc):
    while acc is not None and acc.parent is not None and acc.parent.getRole() != pyatspi.ROLE_APPLICATION:
        acc = acc.parent
    return acc


def note():
    # Replaced whole, so that whoever reads it never sees it half written.
    with open(sys.argv[1] + ".new", "w") as out:
        out.write(f"{received} {answered}\n")
    os.replace(sys.argv[1] + ".new", sys.argv[1])


def answer(event):
    global received, answered
    received += 1
    note()
    try:
        read(window_of(event.source))
        answered += 1
    except Exception:  # an object that went away while it was read
        pass
    note()


def plain(event):
    """An event's name as the registry and a listener both write it: the
    registry says "Object:StateChanged:Focused" for "object:state-changed:focused"."""
    return event.lower().replace("-", "").replace(":", "")


def registered_events():
    """The events the accessibility registry knows listeners for: what a
    program asks for when it starts, to decide which events to send."""
    from gi.repository import Gio, GLib
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    reply = bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                          "GetRegisteredEvents", None, None, Gio.DBusCallFlags.NONE, 5000)
    bus.close_sync()
    return [event for _, event in reply.unpack()[0]]


def main():
    for name in EVENTS:
        pyatspi.Registry.registerEventListener(answer, name)
    # Registration reaches the registry on its own time; a program started
    # before it has would send this reader nothing.
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        known = {plain(event) for event in registered_events()}
        if all(plain(name) in known for name in EVENTS):
            break
        time.sleep(0.05)
    else:
        sys.exit(f"the registry did not take the listeners: {known}")
    print("ready", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
