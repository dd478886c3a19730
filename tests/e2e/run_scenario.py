#!/usr/bin/python3
"""Runs one end-to-end scenario against an installed program: start it (directly
or through ide/run) on a private X display and bus, click with real input, read
what appears through AT-SPI, dismiss it, close the window as a window manager
would, and check the exit status.

usage: run_scenario.py --stage DIR --ide-run PATH [--desktop-entry FILE] [--scale F] SCENARIO
       run_scenario.py --list
"""

import argparse
import os
import signal
import sys
import tempfile
import time
from dataclasses import dataclass

sys.dont_write_bytecode = True  # the source tree may be read-only
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import Failure, log, wait_for  # noqa: E402

IDE_ROOT = r"C:\Program Files\IDE"
DIRECT_RUN_TEXT = "EXE を直接実行しても取得できません"
# Typed into the password field; must never surface outside the process.
SECRET = "zq7Kx4Wv9e2e"

@dataclass
class Box:
    """A click that opens a message box with this caption and text."""
    button: str
    caption: str
    text: str

    def run(self, app, form):
        desktop.click(desktop.require_child(form, ROLE.PUSH_BUTTON, self.button))
        box = wait_for(f"a box after clicking {self.button}", lambda: single_box(app), 10)
        labels = label_texts(box)
        log("box:\n" + "\n".join(desktop.describe(box, 2)))
        if box.name != self.caption:
            raise Failure(f"box caption is {box.name!r}, expected {self.caption!r}")
        if self.text not in labels:
            raise Failure(f"box text {self.text!r} is not among its labels {labels!r}")
        if "sensitive" in desktop.states(form):
            raise Failure("Form1 still takes input while the box is up")
        ok = desktop.require_child(box, ROLE.PUSH_BUTTON, "OK")
        if "focused" not in desktop.states(ok):
            raise Failure("the box's OK button does not have the focus, so Return would not press it")
        desktop.key("Return")
        wait_for("the box to close after Return", lambda: not boxes(app), 10)
        wait_for("Form1 to take input again", lambda: "sensitive" in desktop.states(form), 10)


@dataclass
class Login:
    """A click that opens the database login dialog; a password is typed
    and the dialog cancelled with Escape."""
    button: str
    database: str

    def run(self, app, form):
        desktop.click(desktop.require_child(form, ROLE.PUSH_BUTTON, self.button))
        dialog = wait_for(f"the login dialog after clicking {self.button}", lambda: single_box(app), 10)
        labels = label_texts(dialog)
        log(f"dialog: caption {dialog.name!r}, role {dialog.getRoleName()}, labels {labels!r}")
        if dialog.name != "Database Login":
            raise Failure(f"dialog caption is {dialog.name!r}, expected 'Database Login'")
        for expected in ("Database:", self.database):
            if expected not in labels:
                raise Failure(f"the dialog shows no label {expected!r}; its labels: {labels!r}")

        password = desktop.find_child(dialog, ROLE.PASSWORD_TEXT)
        if password is None:
            raise Failure("the dialog has no field with the role 'password text'")
        desktop.click(password)
        wait_for("the password field to have the focus", lambda: "focused" in desktop.states(password), 5)
        desktop.type_text(SECRET)
        wait_for(f"{len(SECRET)} characters in the password field",
                 lambda: password.queryText().characterCount == len(SECRET), 5)
        log(f"the password field holds {len(SECRET)} characters; its text reads {desktop.text_of(password)!r}")
        focused = [acc for acc in desktop.walk(dialog) if "focused" in desktop.states(acc)]
        if [acc.getRole() for acc in focused] != [ROLE.PASSWORD_TEXT]:
            raise Failure("the field that took the typing is not the password field: "
                          + ", ".join(f"{a.getRoleName()} {a.name!r}" for a in focused))
        log("dialog after typing:\n" + "\n".join(desktop.describe(dialog, 2)))
        exposed = where_text_appears(app, SECRET)
        if exposed:
            raise Failure("the typed password can be read through the accessibility tree: " + "; ".join(exposed))

        desktop.key("Escape")
        wait_for("the login dialog to close after Escape", lambda: not boxes(app), 10)
        wait_for("Form1 to take input again", lambda: "sensitive" in desktop.states(form), 10)


@dataclass
class NoWindow:
    """A click after which no box or dialog appears for a while."""
    button: str
    seconds: float = 2.0

    def run(self, app, form):
        desktop.click(desktop.require_child(form, ROLE.PUSH_BUTTON, self.button))
        deadline = time.monotonic() + self.seconds
        while time.monotonic() < deadline:
            appeared = boxes(app)
            if appeared:
                raise Failure(f"clicking {self.button} opened {appeared[0].getRoleName()} {appeared[0].name!r}")
            time.sleep(0.1)
        if "sensitive" not in desktop.states(form):
            raise Failure("Form1 no longer takes input although no window appeared")


@dataclass
class Scenario:
    program: str
    through_ide: bool
    steps: list


SCENARIOS = {
    "rootmacro.direct": Scenario("rootmacro", False, [Box("Button2", "EXE 実行", DIRECT_RUN_TEXT)]),
    "rootmacro.ide": Scenario("rootmacro", True, [Box("Button2", "デバッグ", IDE_ROOT + r"\Lib")]),
    "pathexpand.direct": Scenario("pathexpand", False, [Box("Button1", "結果", DIRECT_RUN_TEXT)]),
    "pathexpand.ide": Scenario("pathexpand", True, [Box("Button1", "結果", IDE_ROOT + r"\lib\Win32\debug")]),
    "logingate.direct": Scenario("logingate", False, [Login("Button1", "接続テスト")]),
    "logingate.ide": Scenario("logingate", True, [NoWindow("Button1", 2.0)]),
    "buildnote.direct": Scenario("buildnote", False, [Box("Button1", "結果", "デバッグ版です")]),
    "buildnote.ide": Scenario("buildnote", True, [Box("Button1", "結果", "デバッグ版です")]),
}


# Each main form's client size at 96 PPI and whether it scales with the screen.
FORMS = {
    "rootmacro": (284, 105, True),
    "pathexpand": (334, 105, True),
    "logingate": (284, 70, False),
    "buildnote": (284, 70, False),
}


def check_client_size(program, window, scale):
    """On a scaled desktop a form with Scaled on grows by the scale, one with
    it off keeps its pixels: measured on the screen, in its pixels."""
    width, height, scaled = FORMS[program]
    factor = scale if scaled else 1.0
    geometry = window.get_geometry()
    log(f"Form1 client area {geometry.width}x{geometry.height} on the screen at scale {scale:g}")
    # Qt sizes windows in whole device-independent pixels.
    slack = 0 if scale == 1 else (0.5 if scaled else scale / 2) + (0 if scale == int(scale) else 0.5)
    for label, actual, design in (("width", geometry.width, width), ("height", geometry.height, height)):
        if abs(actual - design * factor) > slack:
            raise Failure(f"Form1's {label} is {actual} screen pixels; expected {design * factor:g} "
                          f"({'scaled' if scaled else 'not scaled'}, desktop scale {scale:g})")


class ROLE:
    """AT-SPI roles, filled in once pyatspi is loaded inside the session."""


def load_roles():
    import pyatspi
    ROLE.PUSH_BUTTON, ROLE.LABEL = pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LABEL
    ROLE.PASSWORD_TEXT = pyatspi.ROLE_PASSWORD_TEXT
    # The main form is announced as a window (a frame), as a screen reader expects.
    ROLE.FORM = (pyatspi.ROLE_FRAME,)
    ROLE.BOX = (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)


def boxes(app):
    return desktop.top_level(app, ROLE.BOX)


def single_box(app):
    found = boxes(app)
    if len(found) > 1:
        raise Failure("more than one box is up: " + ", ".join(repr(b.name) for b in found))
    return found[0] if found else None


def label_texts(root):
    texts = []
    for acc in desktop.walk(root):
        if acc.getRole() == ROLE.LABEL:
            value = acc.name or desktop.text_of(acc) or ""
            if value:
                texts.append(value)
    return texts


def where_text_appears(app, secret):
    found = []
    for acc in desktop.walk(app):
        fields = {"name": acc.name, "description": acc.description, "text": desktop.text_of(acc)}
        try:
            fields["value"] = str(acc.queryValue().currentValue)
        except NotImplementedError:
            pass
        for field, value in fields.items():
            if value and secret in value:
                found.append(f"{acc.getRoleName()} {acc.name!r} ({field})")
    return found


def check_launch(program, app, through_ide):
    """Direct: the window belongs to the process we started, no tracer.
    Through ide/run: it belongs to the debugger's inferior."""
    pid = app.get_process_id()
    tracer = desktop.tracer_of(pid)
    launcher = program.process.pid
    if through_ide and (pid == launcher or tracer != launcher):
        raise Failure(f"the program (pid {pid}, tracer {tracer}) is not the inferior of ide/run's gdb (pid {launcher})")
    if not through_ide and (pid != launcher or tracer != 0):
        raise Failure(f"the program (pid {pid}, tracer {tracer}) is not the process started directly (pid {launcher})")
    return pid


def close_main_window(program, pid):
    windows = desktop.XWindows()
    try:
        window = wait_for("the X window 'Form1' of the program", lambda: windows.find("Form1", pid), 5)
        log(f"WM_DELETE_WINDOW to 0x{window.id:x}")
        windows.request_close(window)
    finally:
        windows.close()
    status = program.wait_exit(10)
    log(f"{' '.join(program.command)} exited with status {status}")
    if status != 0:
        raise Failure(f"exit status {status}, expected 0")


def desktop_entry_key(path, key):
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, sep, value = line.rstrip("\n").partition("=")
            if sep and name == key:
                return value
    return None


def check_window_class(window, windows, entry):
    """A desktop shell matches a window to its entry by WM_CLASS."""
    expected = desktop_entry_key(entry, "StartupWMClass")
    if not expected:
        raise Failure(f"{entry} has no StartupWMClass")
    actual = windows.wm_class(window)
    log(f"WM_CLASS {actual!r}, StartupWMClass {expected!r}")
    if actual is None or actual[1] != expected:
        raise Failure(f"the window's WM_CLASS is {actual!r}; {os.path.basename(entry)} expects the class {expected!r}")


def run(scenario, stage, ide_run, entry=None, scale=1.0):
    executable = os.path.join(stage, "bin", scenario.program)
    if not os.access(executable, os.X_OK):
        log(f"FAILED: {executable} is not installed")
        sys.exit(1)
    load_roles()
    workdir = tempfile.mkdtemp(prefix="e2e-", dir=os.environ.get("XDG_RUNTIME_DIR"))
    program = None
    try:
        desktop.EXTENT_SCALE = scale
        with desktop.Session(workdir, dpi=round(96 * scale) if scale != 1 else None):
            program = desktop.Program(workdir, executable, ide_run if scenario.through_ide else None)
            try:
                program.start()
                app = desktop.find_application(scenario.program, program, 15)
                form = wait_for("the window 'Form1'",
                                lambda: next(iter(desktop.top_level(app, ROLE.FORM, "Form1")), None), 10)
                pid = check_launch(program, app, scenario.through_ide)
                windows = desktop.XWindows()
                try:
                    window = wait_for("Form1 mapped on the X display", lambda: windows.find("Form1", pid), 5)
                    if entry:
                        check_window_class(window, windows, entry)
                    check_client_size(scenario.program, window, scale)
                finally:
                    windows.close()
                for step in scenario.steps:
                    step.run(app, form)
                    if not program.running():
                        raise Failure(f"the program ended during {step}")
                close_main_window(program, pid)
                if SECRET in program.output():
                    raise Failure("the typed password appears in the program's output")
            except Failure as error:
                desktop.fail_with_context(error, program)
            finally:
                program.kill()
    except Failure as error:
        desktop.fail_with_context(error, program)
    log("PASSED")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", help="install prefix holding bin/PROGRAM")
    parser.add_argument("--ide-run", help="the IDE launcher, ide/run")
    parser.add_argument("--desktop-entry", help="the program's desktop entry, whose StartupWMClass the window must carry")
    parser.add_argument("--scale", type=float, default=1.0, help="the desktop's scale, set as Xft.dpi")
    parser.add_argument("--timeout", type=float, default=45, help="seconds for the whole run")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("scenario", nargs="?", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    if args.list:
        print("\n".join(sorted(SCENARIOS)))
        return 0
    if not (args.scenario and args.stage and args.ide_run):
        parser.error("SCENARIO, --stage and --ide-run are required")
    if os.environ.get("IDELAUNCH_E2E_IN_SESSION") != "1":
        return desktop.run_in_private_session([sys.executable] + sys.argv, args.timeout)

    def out_of_time(*_):
        raise Failure(f"the scenario took longer than {args.timeout - 10:g} s")
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(int(args.timeout - 10))
    run(SCENARIOS[args.scenario], os.path.abspath(args.stage), os.path.abspath(args.ide_run), args.desktop_entry,
        args.scale)
    return 0


if __name__ == "__main__":
    sys.exit(main())
