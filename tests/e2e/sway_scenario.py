#!/usr/bin/python3
"""Each program natively on Wayland under a headless sway with its default
settings, run in a user namespace (sway refuses to run as root): the box or
login dialog is opened, its disabled owner clicked, which gives the owner
sway's keyboard focus; typed text and Enter or Escape must still reach the box,
and once it closes the focus is back on the button that opened it. Pointer
input through sway's seat commands, keys through a virtual keyboard (wtype).

usage: sway_scenario.py --stage DIR PROGRAM...
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import keyboard_scenario  # noqa: E402
import run_scenario as scenarios  # noqa: E402
from desktop import Failure, log, wait_for  # noqa: E402
from run_scenario import ROLE  # noqa: E402

# The button, the caption, text typed into the focused field (or None) and the closing key.
PROGRAMS = {
    "rootmacro": ("Button2", "EXE 実行", None, "Return"),
    "pathexpand": ("Button1", "結果", None, "Escape"),
    "logingate": ("Button1", "Database Login", "alice", "Escape"),
    "buildnote": ("Button1", "結果", None, "Return"),
}


class Sway:
    """sway on the headless backend, as an unprivileged user of a user
    namespace, with its socket in a folder of its own."""

    def __init__(self, workdir):
        self.dir = os.path.join(workdir, "sway")
        self.process = None

    def __enter__(self):
        for tool in ("sway", "swaymsg", "wtype", "unshare"):
            if shutil.which(tool) is None:
                raise Failure(f"{tool} is not installed (tools/packages.txt, role test)")
        os.makedirs(self.dir)
        os.chmod(self.dir, 0o777)
        config = os.path.join(self.dir, "config")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution 1024x768\n")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_RENDERER="pixman")
        env.pop("DISPLAY", None)
        self.log = open(os.path.join(self.dir, "log"), "wb")
        self.process = subprocess.Popen(["unshare", "--user", "sway", "-c", config], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)

        def sockets():
            if self.process.poll() is not None:
                raise Failure(f"sway ended with status {self.process.returncode}:\n{self.output()}")
            names = os.listdir(self.dir)
            wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            return (wayland[0], ipc[0]) if wayland and ipc else None
        wayland, ipc = wait_for("sway's sockets", sockets, 10)
        self.wayland = os.path.join(self.dir, wayland)
        self.ipc = os.path.join(self.dir, ipc)
        log(f"sway (headless, in a user namespace) on {self.wayland}")
        return self

    def output(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def __exit__(self, *exc):
        desktop.kill_tree(self.process)

    def msg(self, *args):
        result = subprocess.run(["swaymsg", "-s", self.ipc] + list(args), capture_output=True, text=True, timeout=10)
        if result.returncode != 0:
            raise Failure(f"swaymsg {' '.join(args)} failed: {result.stdout}{result.stderr}")
        return result.stdout

    def windows(self):
        """Every window: name, rectangle, whether it has sway's focus, whether it is urgent."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("name"):
                found.append((node["name"], node["rect"], node["focused"], node.get("urgent", False)))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.msg("-t", "get_tree")))
        return found

    def focused(self):
        return next((name for name, _, focused, _ in self.windows() if focused), None)

    def click(self, x, y):
        log(f"click at {x},{y}")
        self.msg("seat", "seat0", "cursor", "set", str(x), str(y))
        self.msg("seat", "seat0", "cursor", "press", "button1")
        self.msg("seat", "seat0", "cursor", "release", "button1")

    def keys(self, *args, keep=False):
        """wtype's arguments; its virtual keyboard is new each time, so it
        waits a moment for the program to take the keyboard's map. The
        keyboard goes when wtype ends, and the program then has none: with
        keep, it stays until the returned process is killed."""
        log("wtype " + " ".join(args))
        env = dict(os.environ, WAYLAND_DISPLAY=self.wayland)
        command = ["wtype", "-s", "400"] + list(args)
        if keep:
            return subprocess.Popen(command + ["-s", "60000"], env=env, stdin=subprocess.DEVNULL)
        subprocess.run(command, env=env, check=True, timeout=20)
        return None


def point_outside(owner, box):
    """A point of the owner that the box does not cover."""
    for x, y in ((owner["x"] + 20, owner["y"] + owner["height"] - 20), (owner["x"] + 20, owner["y"] + 20),
                 (owner["x"] + owner["width"] - 20, owner["y"] + owner["height"] - 20)):
        if not (box["x"] <= x < box["x"] + box["width"] and box["y"] <= y < box["y"] + box["height"]):
            return x, y
    raise Failure("the box covers its owner")


def run_program(name, stage, workdir, sway):
    button, caption, typed, close_key = PROGRAMS[name]
    program = desktop.Program(workdir, os.path.join(stage, "bin", name))
    program.env.pop("DISPLAY", None)
    program.env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=sway.wayland, QT_IM_MODULE="compose")
    with program:
        app, form = scenarios.start_main_form(program)
        wait_for("Form1 with sway's focus", lambda: sway.focused() == "Form1", 10)
        keyboard_scenario.expect_focus(form, ROLE.PUSH_BUTTON, button, "the window opened")
        sway.keys("-k", "space")
        box = wait_for(f"{caption!r} after Space", lambda: scenarios.single_box(app), 10)
        wait_for(f"{caption!r} with sway's focus", lambda: sway.focused() == caption, 10)
        rects = {n: r for n, r, _, _ in sway.windows()}
        sway.click(*point_outside(rects["Form1"], rects[caption]))
        wait_for("the click to reach sway", lambda: sway.focused() is not None, 5)
        state = {n: (focused, urgent) for n, _, focused, urgent in sway.windows()}
        log(f"after the click sway's focus is on {sway.focused()!r}; the box is "
            f"{'urgent' if state[caption][1] else 'not urgent'}")
        if typed:
            # The field that had the focus before the click: the first one.
            field = desktop.require_child(box, ROLE.TEXT)
            sway.keys(typed)
            wait_for(f"{typed!r} in {field.name!r}", lambda: desktop.text_of(field) == typed, 10)
        keyboard = sway.keys("-k", close_key, keep=True)
        try:
            wait_for(f"{caption!r} to close after {close_key}", lambda: not scenarios.boxes(app), 10)
            keyboard_scenario.expect_focus(form, ROLE.PUSH_BUTTON, button, f"{caption!r} was closed")
        finally:
            desktop.kill_tree(keyboard)
        program.kill()


def run(programs, stage):
    scenarios.load_roles()
    ROLE.TEXT = desktop.atspi().ROLE_TEXT
    workdir = tempfile.mkdtemp(prefix="e2e-sway-", dir=os.environ.get("XDG_RUNTIME_DIR"))
    session = desktop.Session(workdir)
    try:
        session._start_accessibility_bus()
        with Sway(workdir) as sway:
            try:
                for name in programs:
                    log(f"--- {name} under sway")
                    run_program(name, stage, workdir, sway)
            except Failure:
                log("--- sway ---\n" + sway.output())
                raise
    finally:
        session.close()
    log("PASSED")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", required=True)
    parser.add_argument("--timeout", type=float, default=110)
    parser.add_argument("program", nargs="+", choices=sorted(PROGRAMS))
    args = parser.parse_args()

    def body():
        try:
            run(args.program, os.path.abspath(args.stage))
        except Failure as error:
            desktop.fail_with_context(error)
    return desktop.main_in_session(args.timeout, body)


if __name__ == "__main__":
    sys.exit(main())
