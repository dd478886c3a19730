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

import sys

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
    with open(sys.argv[1], "w") as out:
        out.write(f"{received} {answered}\n")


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


def main():
    for name in EVENTS:
        pyatspi.Registry.registerEventListener(answer, name)
    print("ready", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
