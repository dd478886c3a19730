#!/usr/bin/python3
"""Each program natively on Wayland under a compositor with its default
settings: the box or login dialog is opened and its disabled owner clicked,
which gives the owner the compositor's keyboard focus (weston keeps it on the
box, which the test requires of it); typed text, Alt+letter and Enter or
Escape must still reach the box, and once it closes the focus is back on the
button that opened it.

sway runs headless in a user namespace (it refuses to run as root), its
pointer input through its seat commands, keys through a virtual keyboard
(wtype). mutter runs headless and takes both through its remote-desktop D-Bus
interface, and where it puts and focuses each window is read from its own
debug log. weston and KWin each run in a window on an Xvfb and take X input;
weston's debug interface says where its windows are and which has the
keyboard, and KWin reports its windows through a script.

In the cases COMPOSITOR.xwayland (sway, mutter, kwin), each program runs on
X11 through the compositor's XWayland instead: the window manager's active
window is the box while it is up and Form1 once it closes. The compositors
themselves are in compositors.py; each case a test, running the programs
given with --program (all when none is).

usage: python3 -m pytest tests/e2e/compositors_scenario.py[::test_compositor[CASE]] --stage DIR [--program NAME]...
"""

import os
import sys

import pytest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import harness  # noqa: E402
import keyboard_scenario  # noqa: E402
import run_scenario as scenarios  # noqa: E402
from desktop import Failure, log, wait_for  # noqa: E402
from run_scenario import ROLE  # noqa: E402

# The button, the caption, text typed into the focused field (or None), an
# Alt+letter and the field it must move to (or None), and the closing key (a
# key name or alt+letter).
PROGRAMS = {
    "rootmacro": ("Button2", "EXE 実行", None, None, "Return"),
    "pathexpand": ("Button1", "結果", None, None, "Escape"),
    "logingate": ("Button1", "Database Login", "alice", ("p", "Password:"), "alt+o"),
    "buildnote": ("Button1", "結果", None, None, "Return"),
}


def point_outside(owner, box, margin):
    """A point of the owner at least margin pixels from the box (a compositor
    may take the pixels around a window as its border): well inside the owner
    where it can be, away from the title bar; the lowest of them, then the
    farthest from the box."""
    def distance(x, y):
        return max(box["x"] - x, x - (box["x"] + box["width"] - 1), box["y"] - y, y - (box["y"] + box["height"] - 1))
    for inset in (20, 2):
        left, right = owner["x"] + inset, owner["x"] + owner["width"] - 1 - inset
        top, bottom = owner["y"] + inset, owner["y"] + owner["height"] - 1 - inset
        if left > right or top > bottom:
            continue
        # Such a point lies on the edges of the area: its corners, or level with the box's middle.
        middle_x = min(max(box["x"] + box["width"] // 2, left), right)
        middle_y = min(max(box["y"] + box["height"] // 2, top), bottom)
        points = [(x, y) for x in (left, right) for y in (top, middle_y, bottom)] + \
                 [(middle_x, y) for y in (top, bottom)]
        valid = [p for p in points if distance(*p) >= margin]
        if valid:
            return max(valid, key=lambda p: (p[1], distance(*p)))
    raise Failure(f"the box {box} covers its owner {owner}, or leaves less than {margin} px of it")


def click_owner_taking_focus(compositor, point, caption):
    """The click on the owner, which must give it the compositor's focus."""
    rects = compositor.rects()
    compositor.click(*point)
    try:
        wait_for("the click to give Form1 the compositor's focus", lambda: compositor.focused_since_click("Form1"), 5)
    except Failure as error:
        raise Failure(f"{error}; the windows were {rects}, now {compositor.rects()}, "
                      f"the focus on {compositor.focused()!r}{compositor.click_trace()}")
    log(f"the click gave 'Form1' the compositor's focus; it is now on {compositor.focused()!r}"
        f"{compositor.note(caption)}")


def run_program(name, stage, workdir, compositor):
    button, caption, typed, mnemonic, close_key = PROGRAMS[name]
    program = desktop.Program(workdir, os.path.join(stage, "bin", name))
    program.env.pop("DISPLAY", None)
    program.env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=compositor.wayland, QT_IM_MODULE="compose")
    with program:
        app, form = scenarios.start_main_form(program)
        compositor.name("Form1")
        wait_for("Form1 with the compositor's focus", lambda: compositor.focused() == "Form1", 10)
        keyboard_scenario.expect_focus(form, ROLE.PUSH_BUTTON, button, "the window opened")
        compositor.press("space")
        box = wait_for(f"{caption!r} after Space", lambda: scenarios.single_box(app), 10)
        compositor.name(caption)
        wait_for(f"{caption!r} with the compositor's focus", lambda: compositor.focused() == caption, 10)
        rects = compositor.rects()
        if compositor.OWNER_TAKES_FOCUS:
            click_owner_taking_focus(compositor, point_outside(rects["Form1"], rects[caption], compositor.CLICK_MARGIN),
                                     caption)
        else:
            compositor.click(*point_outside(rects["Form1"], rects[caption], compositor.CLICK_MARGIN))
            wait_for("the click to reach Form1", lambda: compositor.clicked("Form1"), 5)
            if compositor.focused_since_click("Form1") or compositor.focused() != caption:
                raise Failure(f"the click on Form1 took the keyboard from {caption!r}: it is on "
                              f"{compositor.focused()!r}{compositor.click_trace()}")
            log(f"the click reached 'Form1'; the keyboard stayed on {caption!r}")
        if typed:
            # The field that had the focus before the click: the first one.
            field = desktop.require_child(box, ROLE.TEXT)
            compositor.type(typed)
            wait_for(f"{typed!r} in {field.name!r}", lambda: desktop.text_of(field) == typed, 10)
        if mnemonic:
            # A window the compositor has not focused shows no focused
            # control, so the move is seen by where the next key goes.
            letter, target = mnemonic
            compositor.press(f"alt+{letter}")
            password = desktop.require_child(box, ROLE.PASSWORD_TEXT, target)
            compositor.type("x")
            wait_for(f"a character in {target!r} after Alt+{letter.upper()}",
                     lambda: password.queryText().characterCount == 1, 10)
            if desktop.text_of(field) != typed:
                raise Failure(f"after Alt+{letter.upper()} the key went to {field.name!r} too: "
                              f"{desktop.text_of(field)!r}")
        keyboard = compositor.press(close_key, keep=True)
        try:
            wait_for(f"{caption!r} to close after {close_key}", lambda: not scenarios.boxes(app), 10)
            keyboard_scenario.expect_focus(form, ROLE.PUSH_BUTTON, button, f"{caption!r} was closed")
        finally:
            desktop.kill_tree(keyboard)
        program.kill()


def run_xwayland_program(name, stage, workdir, compositor):
    """The program on X11 through the compositor's XWayland: the window
    manager's active window is the box while it is up, Form1 once it closes,
    and the keyboard focus is back on the button."""
    button, caption, _, _, close_key = PROGRAMS[name]
    if close_key.startswith("alt+") and not compositor.ALT_ON_XWAYLAND:
        close_key = "Escape"
    program = desktop.Program(workdir, os.path.join(stage, "bin", name))
    program.env.pop("WAYLAND_DISPLAY", None)
    program.env.update(QT_QPA_PLATFORM="xcb", DISPLAY=compositor.display)
    if compositor.xauthority:
        program.env["XAUTHORITY"] = compositor.xauthority
    with program:
        app, form = scenarios.start_main_form(program)
        windows = desktop.XWindows()
        try:
            form_window = wait_for("Form1 on XWayland", lambda: windows.find("Form1", program.process.pid), 5)
            windows.expect_active(form_window, "Form1")
            keyboard_scenario.expect_focus(form, ROLE.PUSH_BUTTON, button, "the window opened")
            compositor.press("space")
            wait_for(f"{caption!r} after Space", lambda: scenarios.single_box(app), 10)
            windows.expect_active(wait_for(f"{caption!r} on XWayland", lambda: windows.find(caption), 5), caption)
            compositor.press(close_key)
            wait_for(f"{caption!r} to close after {close_key}", lambda: not scenarios.boxes(app), 10)
            windows.expect_active(form_window, "Form1")
            keyboard_scenario.expect_focus(form, ROLE.PUSH_BUTTON, button, f"{caption!r} was closed")
        finally:
            windows.close()
        program.kill()


# Each case: the compositor, and whether the programs run on X11 through its XWayland.
CASES = {"sway": ("sway", False), "mutter": ("mutter", False), "weston": ("weston", False), "kwin": ("kwin", False),
         "sway.xwayland": ("sway", True), "mutter.xwayland": ("mutter", True), "kwin.xwayland": ("kwin", True)}


@pytest.mark.private_session(timeout=110)
@pytest.mark.parametrize("case", list(CASES))
def test_compositor(case, pytestconfig, workdir, compositor):
    name, xwayland = CASES[case]
    stage = harness.required_path(pytestconfig, "stage")
    chosen = pytestconfig.getoption("program")
    programs = [program for program in PROGRAMS if not chosen or program in chosen]
    scenarios.load_roles()
    ROLE.TEXT = desktop.atspi().ROLE_TEXT
    try:
        running = compositor(name, xwayland=xwayland)
        if xwayland:
            # The harness's own X connections go to XWayland too.
            os.environ["DISPLAY"] = running.display
            if running.xauthority:
                os.environ["XAUTHORITY"] = running.xauthority
        try:
            for program in programs:
                log(f"--- {program} under {name}{' through XWayland' if xwayland else ''}")
                (run_xwayland_program if xwayland else run_program)(program, stage, workdir, running)
        except Failure:
            log(f"--- {name} ---\n" + running.output()[-20000:])
            raise
    except Failure as error:
        desktop.fail_with_context(error)
