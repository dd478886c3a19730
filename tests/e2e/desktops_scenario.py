#!/usr/bin/python3
"""Each program under one X11 window manager, with a panel that narrows the
work area, on one monitor or on two outputs of an Xorg dummy server (the
primary on the right), at scale 1 or 2, and with a stand-in screen reader
answering every activation: the main form's frame centred on the primary
monitor and the login dialog's on its work area, where they first appear;
after each box or dialog closes the keyboard focus back on the control that
opened it, read from outside through AT-SPI; and the window manager's active
window the box while it is up, the owner once it closes. In the case
openbox.orca, Orca itself in place of the stand-in, and it must have said
the control that has the focus again. Each case a test; the cases run
the programs given with --program, of those the case names.

usage: python3 -m pytest tests/e2e/desktops_scenario.py[::test_desktop[CASE]] --stage DIR --ide-run PATH
                        [--program NAME]...
"""

import os
import subprocess
import sys
import time

import pytest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import harness  # noqa: E402
import keyboard_scenario  # noqa: E402
import orca_reader  # noqa: E402
import run_scenario as scenarios  # noqa: E402
from desktop import LEARNED, NO_WORK_AREA, SILENT, Failure, Panel, log, wait_for  # noqa: E402
from run_scenario import ROLE  # noqa: E402

SCREEN_READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screen_reader.py")
MONITOR = (1024, 768)
PANEL_HEIGHT = 32

# Each program: the button that opens its box or dialog, the caption, and the
# keys that close it, one round each.
PROGRAMS = {
    "rootmacro": ("Button2", "EXE 実行", ("Return", "Escape")),
    "pathexpand": ("Button1", "結果", ("Return", "Escape")),
    "logingate": ("Button1", "Database Login", ("Escape", "Escape")),
    "buildnote": ("Button1", "結果", ("Return", "Escape")),
}


def names_active(windows):
    """Whether the window manager names the active window (_NET_ACTIVE_WINDOW); twm does not."""
    from Xlib import Xatom
    prop = windows.root.get_full_property(windows.display.intern_atom("_NET_SUPPORTED"), Xatom.ATOM)
    return prop is not None and windows.display.intern_atom("_NET_ACTIVE_WINDOW") in prop.value


def monitor_sizes(count, scale):
    """Each output's size: two side by side on an Xorg dummy server, the
    primary on the right; one is Xvfb's whole screen."""
    size = tuple(round(v * scale) for v in MONITOR)
    return [size] * count if count > 1 else None


def primary_monitor(count, scale):
    width, height = (round(v * scale) for v in MONITOR)
    if count == 1:
        return (0, 0, width, height)
    log("monitors: " + subprocess.run(["xrandr", "--listmonitors"], capture_output=True, text=True,
                                       timeout=10).stdout.replace("\n", "; "))
    # The pointer where the user works: some managers focus a new window only
    # on the monitor that has it.
    desktop.xdotool("mousemove", width + width // 2, height // 2)
    return (width, 0, width, height)


def primary_work_area(windows, primary):
    """_NET_WORKAREA within the primary monitor."""
    x, y, width, height = windows.work_area()
    px, py, pw, ph = primary
    left, top = max(x, px), max(y, py)
    right, bottom = min(x + width, px + pw), min(y + height, py + ph)
    return (left, top, right - left, bottom - top)


def keyboard_on(windows, window, title):
    """Waits until the X server sends keys to the window (the keyboard
    follows the window manager's focus, a moment after the program has
    marked the window active)."""
    def probe():
        focus = windows.display.get_input_focus().focus
        while isinstance(focus, type(window)) and focus.id not in (0, windows.root.id):
            if focus.id == window.id:
                return True
            focus = focus.query_tree().parent
        return False
    try:
        wait_for(f"the keyboard on {title}", probe, 10)
    except Failure:
        focus = windows.display.get_input_focus().focus
        name = focus if isinstance(focus, int) else f"0x{focus.id:x} {windows.title(focus)!r}"
        raise Failure(f"the keyboard is on {name}, not on {title} (0x{window.id:x})")


def check_keyboard_back(app, form, button, caption, close_keys, windows, primary, form_window, orca):
    """Space on the focused button opens the box or dialog; once it closes,
    the button has the focus again, so the next Space opens it again. Orca,
    if it runs, says so: the user hears where the keyboard is."""
    keyboard_on(windows, form_window, "Form1")
    focused = keyboard_scenario.expect_focus(form, ROLE.PUSH_BUTTON, button, "the window opened")
    if orca:
        orca.expect_said(orca_reader.announcement(focused), 0, "the window opened")
    for round_number, close_key in enumerate(close_keys):
        keyboard_on(windows, form_window, "Form1")
        mark = orca.mark() if orca else 0
        box_acc = keyboard_scenario.open_box(app, form, "space", caption)
        box = wait_for(f"{caption!r} mapped", lambda: windows.find(caption), 5)
        keyboard_on(windows, box, caption)
        if round_number == 0:
            check_legacy_name(box, caption)
        if names_active(windows):
            windows.expect_active(box, caption)
        if caption == "Database Login" and round_number == 0:
            scenarios.check_centred(windows, box, "the login dialog", primary_work_area(windows, primary))
        if orca:
            # Closed once Orca has said where the focus is in it, as a user
            # listens first: what it says next comes of the close.
            in_box = wait_for(f"a control of {caption!r} focused", lambda: keyboard_scenario.focused(box_acc), 5)
            orca.expect_said(orca_reader.announcement(in_box), mark, f"{caption!r} opened")
            mark = orca.mark()
        keyboard_scenario.close_with(app, form, close_key)
        after = f"{caption!r} was closed with {close_key}"
        focused = keyboard_scenario.expect_focus(form, ROLE.PUSH_BUTTON, button, after)
        if names_active(windows):
            windows.expect_active(form_window, "Form1")
        if orca:
            orca.expect_said(orca_reader.announcement(focused), mark, after)


def check_legacy_name(window, title):
    """WM_NAME, which a manager without UTF-8 (twm, ctwm) shows, decoded by
    Xlib as such a manager decodes it: the title, in every locale."""
    shown = subprocess.run(["xprop", "-id", str(window.id), "WM_NAME"], capture_output=True, timeout=10,
                           env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode("utf-8", "replace").strip()
    log(shown)
    kind = "STRING" if all(ord(c) < 256 for c in title) else "COMPOUND_TEXT"
    if shown != f'WM_NAME({kind}) = "{title}"':
        raise Failure(f"WM_NAME of {title!r} reads {shown!r}; want it as {kind}")


def run_program(name, stage, ide_run, workdir, primary, orca, wm):
    button, caption, close_keys = PROGRAMS[name]
    # Under twm the programs run in the C locale, where the toolkit's own
    # WM_NAME was UTF-8 typed as Latin-1.
    program = desktop.Program(workdir, os.path.join(stage, "bin", name), env={"LC_ALL": "C"} if wm in SILENT else None)
    with program:
        app, form = scenarios.start_main_form(program)
        windows = desktop.XWindows()
        try:
            pid = program.process.pid
            window = wait_for("Form1 mapped on the X display", lambda: windows.find("Form1", pid), 5)
            scenarios.check_centred(windows, window, f"{name}'s Form1", primary)
            check_legacy_name(window, "Form1")
            check_keyboard_back(app, form, button, caption, close_keys, windows, primary, window, orca)
        finally:
            windows.close()
        scenarios.close_main_window(program, program.process.pid)


def check_memory_corrected(stage, workdir, primary, wm):
    """Where the frames were learned (the managers that do not tell them),
    what the root window keeps of them is made wrong, as after a manager
    restarted with another theme: the next window may be placed by it, and the
    one after must be centred again."""
    from Xlib import Xatom
    windows = desktop.XWindows()
    try:
        memory = windows.display.intern_atom("_IDELAUNCH_FRAMES")
        prop = windows.root.get_full_property(memory, Xatom.CARDINAL)
        if prop is None:
            raise Failure(f"under {wm} the programs kept no frame on the root window")
        records = list(prop.value)
        log(f"frames kept on the root window: {records}")
        # Each record: check window, kind, left, right, top, bottom, whether
        # the frame's corner goes where the window asks. A taller title bar
        # than the real one, which no gravity makes up for.
        for at in range(0, len(records) - 6, 7):
            records[at + 4] += 10
        windows.root.change_property(memory, Xatom.CARDINAL, 32, records)
        windows.display.sync()
    finally:
        windows.close()
    for round_number in range(2):
        program = desktop.Program(workdir, os.path.join(stage, "bin", "rootmacro"),
                                  env={"LC_ALL": "C"} if wm in SILENT else None)
        with program:
            scenarios.start_main_form(program)
            windows = desktop.XWindows()
            try:
                window = wait_for("Form1 mapped on the X display", lambda: windows.find("Form1", program.process.pid), 5)
                if round_number == 1:
                    scenarios.check_centred(windows, window, "rootmacro's Form1 after a wrong record", primary)
                else:
                    time.sleep(1)  # the program looks at where its window went half a second after it shows
            finally:
                windows.close()
            scenarios.close_main_window(program, program.process.pid)


def check_stand_in_answered(reader):
    def counts():
        with open(reader.out.name) as f:
            return tuple(int(n) for n in (f.read().split() or ["0", "0"]))
    # The reader may still be working through what it was sent.
    deadline = time.monotonic() + 15
    received, answered = counts()
    while received == 0 and time.monotonic() < deadline:
        time.sleep(0.2)
        received, answered = counts()
    log(f"the screen reader received {received} events and read {answered} of them to the end")
    if received == 0:
        raise Failure("the stand-in screen reader received no activation or focus event")


# Each case: the manager, its monitors, its scale, Orca in place of the
# stand-in screen reader, and the programs it runs.
WINDOW_MANAGERS = ("icewm", "openbox", "xfwm4", "fluxbox", "kwin", "mutter", "twm", "ctwm", "enlightenment")
CASES = {}
for _wm in WINDOW_MANAGERS:
    CASES[_wm] = (_wm, 1, 1.0, False, tuple(PROGRAMS))
    CASES[f"{_wm}.scale2"] = (_wm, 1, 2.0, False, ("rootmacro", "logingate"))
    CASES[f"{_wm}.two-monitors"] = (_wm, 2, 1.0, False, ("rootmacro", "logingate"))
CASES["openbox.orca"] = ("openbox", 1, 1.0, True, ("rootmacro", "logingate"))


@pytest.mark.private_session(timeout=110)
@pytest.mark.parametrize("case", list(CASES))
def test_desktop(case, pytestconfig, workdir, desktop_stack, x_display, window_manager):
    wm, monitors, scale, with_orca, programs = CASES[case]
    chosen = pytestconfig.getoption("program")
    programs = [name for name in programs if not chosen or name in chosen]
    stage, ide_run = harness.required_path(pytestconfig, "stage"), harness.required_path(pytestconfig, "ide_run")
    scenarios.load_roles()
    ROLE.TEXT = desktop.atspi().ROLE_TEXT
    scenarios.WM = wm
    desktop.EXTENT_SCALE = scale
    desktop.SCREEN = f"{MONITOR[0] * monitors}x{MONITOR[1]}x24"
    try:
        x_display(dpi=round(96 * scale) if scale != 1 else None, monitors=monitor_sizes(monitors, scale))
        primary = primary_monitor(monitors, scale)
        window_manager(wm, monitors=monitors, scale=scale)
        if wm not in NO_WORK_AREA:
            desktop_stack.enter_context(Panel(primary, round(PANEL_HEIGHT * scale)))
        if with_orca:
            orca, reader = desktop_stack.enter_context(orca_reader.Orca(workdir)), None
        else:
            orca, reader = None, desktop_stack.enter_context(desktop.EventListener(SCREEN_READER))
        for name in programs:
            log(f"--- {name} under {wm}, {monitors} monitor(s), scale {scale:g}"
                + (", with Orca" if orca else ""))
            run_program(name, stage, ide_run, workdir, primary, orca, wm)
        if wm in LEARNED and monitors == 1 and scale == 1:
            check_memory_corrected(stage, workdir, primary, wm)
        if reader:
            check_stand_in_answered(reader)
    except Failure as error:
        desktop.fail_with_context(error)
