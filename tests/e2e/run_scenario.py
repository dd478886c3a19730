#!/usr/bin/python3
"""Runs one end-to-end scenario against an installed program: start it (directly
or through the IDE launcher) on a private X display and bus, click with real input, read
what appears through AT-SPI, dismiss it, close the window as a window manager
would, and check the exit status.

Each scenario a test, under the window manager, scale and locale the options give.

usage: python3 -m pytest tests/e2e/run_scenario.py[::test_scenario[SCENARIO]] --stage DIR --ide-run PATH
                        [--wm none|icewm|icewm-taskbar] [--scale F] [--locale NAME --locpath DIR]
                        [--desktop-entry FILE]
"""

import os
import sys
import time
from dataclasses import dataclass

import pytest

sys.dont_write_bytecode = True  # the source tree may be read-only
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import harness  # noqa: E402
from desktop import Failure, log, wait_for  # noqa: E402

IDE_ROOT = r"C:\Program Files\IDE"
WM = None  # the window manager the run uses: None, "icewm" or "icewm-taskbar"
DIRECT_RUN_TEXT = "EXE を直接実行しても取得できません"
# Typed into the password field; must never surface outside the process.
SECRET = "zq7Kx4Wv9e2e"
PASTED = "Jm3uYr8Qc6Hn"
USER_NAME = "tester"
LONG_PATH = "C:\\" + "p" * (1 << 20) + "\\tail"
LISTENER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "a11y_listener.py")
# Characters after "C:\" in the longest DELPHI: the kernel refuses an
# environment string of 128 KiB or more.
LONG_VALUE = 128 * 1024 - len("DELPHI=C:\\") - 1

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
            raise Failure(f"box text {desktop.shortened(self.text)!r} is not among its labels "
                          f"{[desktop.shortened(label) for label in labels]!r}")
        if "sensitive" in desktop.states(form):
            raise Failure("Form1 still takes input while the box is up")
        ok = desktop.require_child(box, ROLE.PUSH_BUTTON, "OK")
        if "focused" not in desktop.states(ok):
            raise Failure("the box's OK button does not have the focus, so Return would not press it")
        # A click on what shows of the disabled window, its title bar
        # included, must not take the keyboard from the box.
        for x, y in uncovered_points(app.get_process_id(), "Form1", self.caption):
            log(f"click Form1 where the box leaves it showing, at {x},{y}")
            desktop.click_at(x, y)
        time.sleep(0.3)
        desktop.key("Return")
        wait_for("the box to close after Return", lambda: not boxes(app), 10)
        wait_for("Form1 to take input again", lambda: "sensitive" in desktop.states(form), 10)


def uncovered_points(pid, title, cover_title):
    """Points of the window titled title, frame included, that the window
    titled cover_title leaves showing: near each corner and in the middle of
    the title bar."""
    windows = desktop.XWindows()
    try:
        window, cover = windows.find(title, pid), windows.find(cover_title, pid)
        x, y, width, height = windows.outer_geometry(window)
        top = windows.frame_extents(window)[2]
        cx, cy, cwidth, cheight = windows.outer_geometry(cover)
    finally:
        windows.close()
    candidates = [(x + 3, y + top + 3), (x + width - 4, y + top + 3), (x + 3, y + height - 4),
                  (x + width - 4, y + height - 4)]
    if top:
        candidates.append((x + width // 2, y + top // 2))
    return [(px, py) for px, py in candidates
            if not (cx <= px < cx + cwidth and cy <= py < cy + cheight)]


@dataclass
class Login:
    """A click that opens the database login dialog; a user name is typed, a
    password typed, cleared, pasted and cleared again, and the dialog cancelled
    with Escape, while a listener on the accessibility bus records every event."""
    button: str
    database: str

    def run(self, app, form):
        with desktop.EventListener(LISTENER) as listener:
            self._work(app, form)
            listener.settle()
            events = listener.events()
        log(f"the listener recorded {len(events)} accessibility events")
        check_events_keep_secrets(events)

    def _work(self, app, form):
        desktop.click(desktop.require_child(form, ROLE.PUSH_BUTTON, self.button))
        dialog = wait_for(f"the login dialog after clicking {self.button}", lambda: single_box(app), 10)
        windows = desktop.XWindows()
        try:
            window = wait_for("the login dialog mapped", lambda: windows.find("Database Login"), 5)
            check_centred(windows, window, "the login dialog", windows.work_area())
        finally:
            windows.close()
        labels = label_texts(dialog)
        log(f"dialog: caption {dialog.name!r}, role {dialog.getRoleName()}, labels {labels!r}")
        if dialog.name != "Database Login":
            raise Failure(f"dialog caption is {dialog.name!r}, expected 'Database Login'")
        for expected in ("Database:", self.database):
            if expected not in labels:
                raise Failure(f"the dialog shows no label {expected!r}; its labels: {labels!r}")

        user = desktop.find_child(dialog, ROLE.TEXT)
        if user is None or "focused" not in desktop.states(user):
            raise Failure("the user name field is missing or does not have the focus")
        desktop.type_text(USER_NAME)
        wait_for("the user name typed", lambda: desktop.text_of(user) == USER_NAME, 5)

        password = desktop.find_child(dialog, ROLE.PASSWORD_TEXT)
        if password is None:
            raise Failure("the dialog has no field with the role 'password text'")
        # The mnemonic, not a click: under IceWM the toolkit's idea of where the
        # dialog lies (and so the extents it reports) is off by the title bar.
        desktop.key("alt+p")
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

        clear = lambda: (desktop.key("ctrl+a"), desktop.key("BackSpace"))  # noqa: E731
        clear()
        wait_for("the password field cleared", lambda: password.queryText().characterCount == 0, 5)
        with desktop.Clipboard(PASTED):
            desktop.key("ctrl+v")
            wait_for(f"{len(PASTED)} pasted characters in the password field",
                     lambda: password.queryText().characterCount == len(PASTED), 5)
        exposed = where_text_appears(app, PASTED)
        if exposed:
            raise Failure("the pasted password can be read through the accessibility tree: " + "; ".join(exposed))
        clear()
        wait_for("the password field cleared", lambda: password.queryText().characterCount == 0, 5)

        desktop.key("Escape")
        wait_for("the login dialog to close after Escape", lambda: not boxes(app), 10)
        wait_for("Form1 to take input again", lambda: "sensitive" in desktop.states(form), 10)


def check_events_keep_secrets(events):
    """The listener must have heard the user name being typed (so it did
    listen), and nothing of either password."""
    heard = "".join(e["data"] for e in events
                    if e["type"].startswith("object:text-changed:insert") and e["role"] != "password text")
    if USER_NAME not in heard:
        raise Failure(f"the listener did not hear the user name being typed (heard {heard!r}); "
                      "it cannot vouch for the password")
    leaks = []
    for e in events:
        text = e["data"] + "\x00" + e["name"]
        for secret in (SECRET, PASTED):
            pieces = {secret[i:i + 3] for i in range(len(secret) - 2)}
            if any(piece in text for piece in pieces):
                leaks.append(e)
            elif e["role"] == "password text" and e["text"] and any(c in e["data"] for c in secret):
                leaks.append(e)
    if leaks:
        raise Failure("accessibility events carry the password: "
                      + "; ".join(f"{e['type']} from {e['role']} {e['name']!r}: {e['data']!r}" for e in leaks[:5]))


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
class Placement:
    """Form1 at its design size with the control at its design place: not
    mirrored, moved or resized by options on the command line."""
    control: str
    left: int
    top: int
    width: int
    height: int

    def run(self, app, form):
        extents = form.queryComponent().getExtents(desktop.atspi().DESKTOP_COORDS)
        if (extents.width, extents.height) != (self.width, self.height):
            raise Failure(f"Form1 is {extents.width}x{extents.height}, expected {self.width}x{self.height}")
        control = desktop.require_child(form, ROLE.PUSH_BUTTON, self.control)
        where = control.queryComponent().getExtents(desktop.atspi().DESKTOP_COORDS)
        offset = (where.x - extents.x, where.y - extents.y)
        if offset != (self.left, self.top):
            raise Failure(f"{self.control} lies at {offset} in Form1, expected {(self.left, self.top)}")


@dataclass
class Paste:
    """Text pasted into the edit field over what it holds, as a user pastes a
    path copied elsewhere."""
    text: str

    def run(self, app, form):
        edit = desktop.require_child(form, ROLE.TEXT)
        desktop.click(edit)
        wait_for("the edit to have the focus", lambda: "focused" in desktop.states(edit), 5)
        with desktop.Clipboard(self.text):
            desktop.key("ctrl+a")
            desktop.key("ctrl+v")
            wait_for(f"{len(self.text)} characters in the edit",
                     lambda: edit.queryText().characterCount == len(self.text), 10)
        # The accessibility bus carries text only up to a NUL.
        if edit.queryText().getText(0, -1) != self.text.split("\0")[0]:
            raise Failure(f"the edit holds {edit.queryText().getText(0, -1)!r}, not the pasted {self.text!r}")


@dataclass
class Type:
    """Real typing that replaces the text of the form's edit field."""
    text: str

    def run(self, app, form):
        edit = desktop.require_child(form, ROLE.TEXT)
        desktop.click(edit)
        wait_for("the edit field to have the focus", lambda: "focused" in desktop.states(edit), 5)
        desktop.key("ctrl+a")
        desktop.type_text(self.text)
        wait_for(f"the edit field to read {self.text!r}", lambda: desktop.text_of(edit) == self.text, 10)


@dataclass
class Scenario:
    program: str
    through_ide: bool
    steps: list
    # Variables of the program's own environment (bytes as they stand); when
    # given, the IDE's profile holds none of them, so these are what it reads.
    env: dict = None
    args: tuple = ()


SCENARIOS = {
    "rootmacro.direct": Scenario("rootmacro", False, [Box("Button2", "EXE 実行", DIRECT_RUN_TEXT)]),
    "rootmacro.ide": Scenario("rootmacro", True, [Box("Button2", "デバッグ", IDE_ROOT + r"\Lib")]),
    "pathexpand.direct": Scenario("pathexpand", False, [Box("Button1", "結果", DIRECT_RUN_TEXT)]),
    "pathexpand.ide": Scenario("pathexpand", True, [Box("Button1", "結果", IDE_ROOT + r"\lib\Win32\debug")]),
    "logingate.direct": Scenario("logingate", False, [Login("Button1", "接続テスト")]),
    "logingate.ide": Scenario("logingate", True, [NoWindow("Button1", 2.0)]),
    "buildnote.direct": Scenario("buildnote", False, [Box("Button1", "結果", "デバッグ版です")]),
    "buildnote.ide": Scenario("buildnote", True, [Box("Button1", "結果", "デバッグ版です")]),
    # The programs take no command line: the toolkit's options do nothing.
    "rootmacro.toolkit-options": Scenario(
        "rootmacro", False, [Placement("Button2", 7, 5, 284, 105), Box("Button2", "EXE 実行", DIRECT_RUN_TEXT)],
        args=("-qwindowtitle", "X", "-geometry", "500x300+0+0", "-reverse", "-platform", "offscreen")),
    # A path longer than an edit holds by default, expanded in full.
    "pathexpand.ide.long-paste": Scenario(
        "pathexpand", True, [Paste(LONG_PATH), Box("Button1", "結果", LONG_PATH)]),
    # Line breaks end a part; the text ends at a NUL.
    "pathexpand.ide.control-paste": Scenario(
        "pathexpand", True, [Paste("$(BDSLIB)\r\n$(Platform)"), Box("Button1", "結果", IDE_ROOT + r"\lib\Win32"),
                             Paste("$(BDSLIB)\0\\x"), Box("Button1", "結果", IDE_ROOT + r"\lib")]),
    # Values as the locale's bytes; run under the locale named with --locale.
    "rootmacro.ide.utf8-value": Scenario(
        "rootmacro", True, [Box("Button2", "デバッグ", "/opt/開発\\Lib")], {"DELPHI": "/opt/開発".encode()}),
    "rootmacro.ide.latin1-value": Scenario(
        "rootmacro", True, [Box("Button2", "デバッグ", "C:\\café\\Lib")], {"DELPHI": b"C:\\caf\xe9"}),
    "rootmacro.ide.sjis-value": Scenario(
        "rootmacro", True, [Box("Button2", "デバッグ", "C:\\開発~\\Lib")], {"DELPHI": b"C:\\\x8a\x4a\x94\xad~"}),
    # Bytes that are not valid in the locale read as U+FFFD, none dropped.
    "rootmacro.ide.invalid-value": Scenario(
        "rootmacro", True, [Box("Button2", "デバッグ", "/opt/\ufffd\ufffdx\\Lib")], {"DELPHI": b"/opt/\xff\xfex"}),
    # Code page 932 reads a lead byte without its trail as U+30FB, as Windows does.
    "rootmacro.ide.sjis-invalid-value": Scenario(
        "rootmacro", True, [Box("Button2", "デバッグ", "C:\\x\u30fb\\Lib")], {"DELPHI": b"C:\\x\x81"}),
    # Blank: treated as unset.
    "rootmacro.ide.control-value": Scenario(
        "rootmacro", True, [Box("Button2", "デバッグ", "$(DELPHI)\\Lib")], {"DELPHI": b"\t\x01\x1f\x1b\r\n "}),
    # The longest value that Linux passes to a program (128 KiB a string).
    "rootmacro.ide.long-value": Scenario(
        "rootmacro", True, [Box("Button2", "デバッグ", "C:\\" + "x" * LONG_VALUE + "\\Lib")],
        {"DELPHI": b"C:\\" + b"x" * LONG_VALUE}),
    "pathexpand.ide.escaped-backslash": Scenario(
        "pathexpand", True, [Type("x%5Cy%7E"), Box("Button1", "結果", "x\\y~")], {}),
    # The code page lacks the euro sign: it becomes one '?', and the offset
    # counts that one byte. Pasted: xdotool types a character outside the
    # keymap by remapping a key for a moment, and the program may read the key
    # after the mapping is undone.
    "pathexpand.ide.substitute-offset": Scenario(
        "pathexpand", True,
        [Paste("€%4"), Box("Button1", "pathexpand", "URL 表記用エンコード（%XX）文字列のエラー：位置 - 2.")], {}),
    # A segment holding '=' names no variable, though IDL_A's entry is "IDL_A=B=C".
    "pathexpand.ide.name-with-equals": Scenario(
        "pathexpand", True, [Type("$(IDL_A=B)$(IDL_A)"), Box("Button1", "結果", "IDL_A=B\\B=C")], {"IDL_A": b"B=C"}),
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
    ROLE.PASSWORD_TEXT, ROLE.TEXT = pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_TEXT
    # The main form is announced as a window (a frame), as a screen reader expects.
    ROLE.FORM = (pyatspi.ROLE_FRAME,)
    ROLE.BOX = (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)


def start_main_form(program):
    """Starts the program; returns its application and its main form in the accessibility tree."""
    program.start()
    app = desktop.find_application(program.name, program, 15)
    form = wait_for("the window 'Form1'", lambda: next(iter(desktop.top_level(app, ROLE.FORM, "Form1")), None), 10)
    return app, form


def run_steps(program, steps, *args):
    """Each step in turn; the program must outlive every one."""
    for step in steps:
        step.run(*args)
        if not program.running():
            raise Failure(f"the program ended during {step}")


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
    """The window belongs to the process we started, or through the IDE
    launcher to its child, and nothing traces it: the launcher stays as the
    program's parent and lets it go at its exec."""
    pid = app.get_process_id()
    tracer = desktop.tracer_of(pid)
    started = program.process.pid
    owner = desktop.status_field(pid, "PPid") if through_ide else pid
    if owner != started or tracer != 0:
        how = "a child of the IDE launcher" if through_ide else "the process started directly"
        raise Failure(f"the program (pid {pid}, tracer {tracer}) is not the untraced {how} (pid {started})")
    return pid


def check_centred(windows, window, title, area):
    """The whole window, frame included, centred in area (x, y, width, height),
    and no jump: it stays where it first appeared."""
    def place():
        return windows.outer_geometry(window)
    first = wait_for(f"{title} placed by the window manager",
                     lambda: place() if windows.frame_extents(window) != (0, 0, 0, 0) or not WM else None, 5)
    time.sleep(0.3)
    x, y, width, height = place()
    log(f"{title}: outer {width}x{height} at {x},{y}; frame {windows.frame_extents(window)}; area {area}")
    if (x, y) != first[:2]:
        raise Failure(f"{title} moved after it appeared: from {first[:2]} to {(x, y)}")
    want_x = max(area[0] + (area[2] - width) // 2, 0)
    want_y = max(area[1] + (area[3] - height) // 2, 0)
    if abs(x - want_x) > 1 or abs(y - want_y) > 1:
        raise Failure(f"{title} is at {x},{y} with its frame; centred in {area} it would be at {want_x},{want_y}")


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


def program_environment(scenario, locale, locpath):
    env = dict(scenario.env or {})
    if locale:
        env["LC_ALL"] = locale
    if locpath:
        env["LOCPATH"] = locpath
    return env


def launcher_args(scenario, workdir):
    """A profile without the scenario's own variables, so they reach the
    program from its caller's environment as the bytes they are."""
    if not scenario.through_ide or scenario.env is None:
        return ()
    profile = os.path.join(workdir, "profile.env")
    with open(profile, "w") as f:
        f.write("Platform=Win32\n")
    return ("--env-file", profile)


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


@pytest.mark.private_session(timeout=45)
@pytest.mark.parametrize("name", sorted(SCENARIOS))
def test_scenario(name, pytestconfig, workdir, x_display, window_manager):
    global WM
    scenario = SCENARIOS[name]
    stage, ide_run = harness.required_path(pytestconfig, "stage"), harness.required_path(pytestconfig, "ide_run")
    option = pytestconfig.getoption
    locale, scale, entry = option("locale"), option("scale"), option("desktop_entry")
    locpath = option("locpath") and os.path.abspath(option("locpath"))
    WM = None if option("wm") == "none" else option("wm")
    executable = os.path.join(stage, "bin", scenario.program)
    assert os.access(executable, os.X_OK), f"{executable} is not installed"
    load_roles()
    program = None
    try:
        desktop.EXTENT_SCALE = scale
        x_display(dpi=round(96 * scale) if scale != 1 else None)
        if WM:
            window_manager(WM)
        program = desktop.Program(workdir, executable, ide_run if scenario.through_ide else None,
                                  launcher_args(scenario, workdir), program_environment(scenario, locale, locpath),
                                  scenario.args)
        if locale:
            log(f"the program runs under LC_ALL={locale}" + (f" from {locpath}" if locpath else ""))
        with program:
            app, form = start_main_form(program)
            pid = check_launch(program, app, scenario.through_ide)
            windows = desktop.XWindows()
            try:
                window = wait_for("Form1 mapped on the X display", lambda: windows.find("Form1", pid), 5)
                check_centred(windows, window, "Form1", windows.screen())
                if entry:
                    check_window_class(window, windows, entry)
                check_client_size(scenario.program, window, scale)
            finally:
                windows.close()
            run_steps(program, scenario.steps, app, form)
            close_main_window(program, pid)
            if SECRET in program.output() or PASTED in program.output():
                raise Failure("the typed password appears in the program's output")
    except Failure as error:
        desktop.fail_with_context(error, program)
