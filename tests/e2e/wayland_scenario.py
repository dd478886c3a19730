#!/usr/bin/python3
"""Runs a program natively on Wayland: a headless weston, the program on
Qt's Wayland platform, its windows read through AT-SPI and its buttons pressed
through AT-SPI actions (a headless compositor has no input devices). Which
window owns which, and the app id the compositor matches to the desktop entry,
are read from the requests the program sends (WAYLAND_DEBUG).

usage: python3 -m pytest tests/e2e/wayland_scenario.py[::test_wayland[SCENARIO]] --stage DIR --ide-run PATH
"""

import os
import re
import subprocess
import sys
from dataclasses import dataclass, field

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import harness  # noqa: E402
import pytest  # noqa: E402
from desktop import Failure, log, wait_for  # noqa: E402
from run_scenario import ROLE, boxes, label_texts, load_roles, run_steps, single_box, start_main_form  # noqa: E402,F401

SOCKET = "idelaunch-e2e"
DIRECT_RUN_TEXT = "EXE を直接実行しても取得できません"
IDE_ROOT = r"C:\Program Files\IDE"


class WaylandSession(desktop.Session):
    """A headless weston on a private socket and the accessibility bus; with
    rendering, weston draws its screen and lets a client take screenshots."""

    def __init__(self, workdir, rendering=False):
        super().__init__(workdir)
        self.rendering = rendering

    def __enter__(self):
        try:
            self._start_weston()
            self._start_accessibility_bus()
        except BaseException:
            self.close()
            raise
        return self

    def _start_weston(self):
        runtime_dir = os.environ["XDG_RUNTIME_DIR"]
        socket = os.path.join(runtime_dir, SOCKET)
        self.weston_log = os.path.join(self.workdir, "weston.log")
        drawing = []
        if self.rendering:
            # No clock on the panel: a picture of the screen is then the same at every taking.
            config = os.path.join(self.workdir, "weston.ini")
            with open(config, "w") as f:
                f.write("[shell]\nclock-format=none\n")
            drawing = ["--use-pixman", "--debug", f"--config={config}"]
        self.xvfb = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={SOCKET}", "--width=1024", "--height=768",
             "--idle-time=0", f"--log={self.weston_log}"] + drawing,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)

        def ready():
            if self.xvfb.poll() is not None:
                raise Failure(f"weston exited with status {self.xvfb.returncode}:\n{self.compositor_output()}")
            return os.path.exists(socket)
        wait_for("weston's socket", ready, 10)
        os.environ["WAYLAND_DISPLAY"] = SOCKET
        log(f"weston (headless) on {SOCKET}")

    def compositor_output(self):
        try:
            with open(self.weston_log, errors="replace") as f:
                return f.read()
        except OSError:
            return "(no log)"


class Requests:
    """The xdg_toplevel requests in a program's WAYLAND_DEBUG output."""

    LINE = re.compile(r"-> (\w+)@(\d+)\.(\w+)\((.*)\)$")

    def __init__(self, output):
        self.toplevels = {}  # id -> {"title", "app_id", "parent"}
        self.connected = False
        for line in output.splitlines():
            match = self.LINE.search(line)
            if not match:
                continue
            interface, number, request, arguments = match.groups()
            if interface == "wl_display" and request == "get_registry":
                self.connected = True
            if interface == "xdg_surface" and request == "get_toplevel":
                created = re.search(r"xdg_toplevel@(\d+)", arguments)
                if created:
                    self.toplevels[created.group(1)] = {}
            if interface != "xdg_toplevel" or number not in self.toplevels:
                continue
            state = self.toplevels[number]
            if request == "destroy":
                del self.toplevels[number]
            elif request in ("set_title", "set_app_id"):
                state[request[4:]] = self._string(arguments)
            elif request == "set_parent":
                parent = re.search(r"xdg_toplevel@(\d+)", arguments)
                state["parent"] = parent.group(1) if parent else None

    @staticmethod
    def _string(arguments):
        match = re.fullmatch(r'"(.*)"', arguments)
        return match.group(1) if match else arguments

    def titled(self, title):
        return [(number, state) for number, state in self.toplevels.items() if state.get("title") == title]


def requests_of(program):
    return Requests(program.output())


def press(acc):
    """What a screen reader's "activate" does: the control's press action."""
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for index, name in enumerate(names):
        if name.lower() in ("press", "click"):
            log(f"AT-SPI action {name!r} on {acc.getRoleName()} {acc.name!r}")
            action.doAction(index)
            return
    raise Failure(f"{acc.getRoleName()} {acc.name!r} has no press action; its actions: {names!r}")


def check_owned(program, caption, owner="Form1"):
    """The box is a toplevel of its own whose parent is the owner's toplevel,
    so the compositor keeps it above its owner."""
    def probe():
        requests = requests_of(program)
        boxes, owners = requests.titled(caption), requests.titled(owner)
        if len(boxes) == 1 and len(owners) == 1 and boxes[0][1].get("parent"):
            return boxes[0], owners[0]
        return None
    found = wait_for(f"the toplevel {caption!r} with a parent", probe, 5)
    (box_id, box), (owner_id, _) = found
    log(f"xdg_toplevel@{box_id} {caption!r} has the parent xdg_toplevel@{box['parent']}; {owner} is @{owner_id}")
    if box["parent"] != owner_id:
        raise Failure(f"the box {caption!r} is owned by xdg_toplevel@{box['parent']}, not by {owner} (@{owner_id})")


@dataclass
class Box:
    button: str
    caption: str
    text: str
    edit_text: str = None

    def run(self, app, form, program):
        if self.edit_text is not None:
            edit = desktop.require_child(form, ROLE.TEXT)
            edit.queryEditableText().setTextContents(self.edit_text)
            wait_for(f"the edit field to read {self.edit_text!r}", lambda: desktop.text_of(edit) == self.edit_text, 5)
        press(desktop.require_child(form, ROLE.PUSH_BUTTON, self.button))
        box = wait_for(f"a box after pressing {self.button}", lambda: single_box(app), 10)
        log("box:\n" + "\n".join(desktop.describe(box, 2)))
        if box.name != self.caption:
            raise Failure(f"box caption is {box.name!r}, expected {self.caption!r}")
        labels = label_texts(box)
        if self.text not in labels:
            raise Failure(f"box text {self.text!r} is not among its labels {labels!r}")
        if "sensitive" in desktop.states(form):
            raise Failure("Form1 still takes input while the box is up")
        check_owned(program, self.caption)
        press(desktop.require_child(box, ROLE.PUSH_BUTTON, "OK"))
        wait_for("the box to close", lambda: not boxes(app), 10)
        wait_for("Form1 to take input again", lambda: "sensitive" in desktop.states(form), 10)


@dataclass
class Login:
    button: str
    database: str

    def run(self, app, form, program):
        press(desktop.require_child(form, ROLE.PUSH_BUTTON, self.button))
        dialog = wait_for("the login dialog", lambda: single_box(app), 10)
        log("dialog:\n" + "\n".join(desktop.describe(dialog, 2)))
        if dialog.name != "Database Login":
            raise Failure(f"dialog caption is {dialog.name!r}, expected 'Database Login'")
        labels = label_texts(dialog)
        for expected in ("Database:", self.database):
            if expected not in labels:
                raise Failure(f"the dialog shows no label {expected!r}; its labels: {labels!r}")
        if desktop.find_child(dialog, ROLE.PASSWORD_TEXT) is None:
            raise Failure("the dialog has no field with the role 'password text'")
        if "sensitive" in desktop.states(form):
            raise Failure("Form1 still takes input while the login dialog is up")
        check_owned(program, "Database Login")
        press(desktop.require_child(dialog, ROLE.PUSH_BUTTON, "Cancel"))
        wait_for("the login dialog to close", lambda: not boxes(app), 10)
        wait_for("Form1 to take input again", lambda: "sensitive" in desktop.states(form), 10)


@dataclass
class Scenario:
    program: str
    through_ide: bool
    steps: list = field(default_factory=list)


SCENARIOS = {
    "rootmacro.direct": Scenario("rootmacro", False, [Box("Button2", "EXE 実行", DIRECT_RUN_TEXT)]),
    "pathexpand.ide": Scenario("pathexpand", True, [
        Box("Button1", "結果", IDE_ROOT + r"\lib\Win32\debug"),
        Box("Button1", "pathexpand", "URL 表記用エンコード（%XX）文字列のエラー：位置 - 4.", edit_text="100%")]),
    "logingate.direct": Scenario("logingate", False, [Login("Button1", "接続テスト")]),
    "buildnote.direct": Scenario("buildnote", False, [Box("Button1", "結果", "デバッグ版です")]),
}


@pytest.mark.private_session(timeout=45)
@pytest.mark.parametrize("name", list(SCENARIOS))
def test_wayland(name, pytestconfig, workdir, desktop_stack):
    scenario = SCENARIOS[name]
    stage, ide_run = harness.required_path(pytestconfig, "stage"), harness.required_path(pytestconfig, "ide_run")
    executable = os.path.join(stage, "bin", scenario.program)
    assert os.access(executable, os.X_OK), f"{executable} is not installed"
    load_roles()
    program = None
    try:
        session = desktop_stack.enter_context(WaylandSession(workdir))
        program = desktop.Program(workdir, executable, ide_run if scenario.through_ide else None)
        program.env.pop("DISPLAY", None)
        program.env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=SOCKET, WAYLAND_DEBUG="client")
        # A headless weston has no seat, and Qt 6.4's Wayland text-input
        # support then crashes on the first focused edit field; a desktop
        # always has a seat. The compose input context leaves it out.
        program.env["QT_IM_MODULE"] = "compose"
        try:
            app, form = start_main_form(program)
            requests = wait_for("Form1's toplevel", lambda: (lambda r: r if r.titled("Form1") else None)(
                requests_of(program)), 5)
            if not requests.connected:
                raise Failure("the program never connected to the Wayland display")
            _, state = requests.titled("Form1")[0]
            log(f"Form1 is an xdg_toplevel with app id {state.get('app_id')!r}")
            # The compositor finds the desktop entry, and so the icon, by the app id.
            if state.get("app_id") != scenario.program:
                raise Failure(f"app id {state.get('app_id')!r}; the desktop entry is {scenario.program}.desktop")
            run_steps(program, scenario.steps, app, form, program)
        except Exception as error:  # an AT-SPI error too: the program may have died
            if not isinstance(error, Failure) and not program.running():
                error = Failure(f"{error}; the program ended with status {program.process.returncode}")
            if not getattr(error, "reported", False):
                log("--- weston ---\n" + session.compositor_output())
            desktop.fail_with_context(error, program)
        finally:
            program.kill()
    except Failure as error:
        desktop.fail_with_context(error, program)
