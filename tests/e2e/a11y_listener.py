#!/usr/bin/python3
"""Records every accessibility event on the session's bus, as any process of
the user's session could: one JSON line per event in OUT. Prints "ready" on
stdout once listening; runs until killed.

usage: a11y_listener.py OUT
"""

import json
import sys

sys.dont_write_bytecode = True

# The classes of event the bridge sends; each listener gets all its kinds.
EVENT_CLASSES = (
    "object:text-changed", "object:text-selection-changed", "object:text-caret-moved",
    "object:text-attributes-changed", "object:property-change", "object:state-changed",
    "object:children-changed", "object:visible-data-changed", "object:active-descendant-changed",
    "object:selection-changed", "object:model-changed", "object:announcement",
    "window", "focus", "document",
)


def main():
    import pyatspi
    out = open(sys.argv[1], "w", buffering=1, encoding="utf-8")

    def record(event):
        try:
            role, name = event.source.getRoleName(), event.source.name
        except Exception:  # the source may be gone already
            role, name = "", ""
        out.write(json.dumps({"type": event.type, "detail1": event.detail1, "detail2": event.detail2,
                              "data": "" if event.any_data is None else str(event.any_data),
                              "text": isinstance(event.any_data, str),
                              "role": role, "name": name}, ensure_ascii=False) + "\n")

    pyatspi.Registry.registerEventListener(record, *EVENT_CLASSES)
    print("ready", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
