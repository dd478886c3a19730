#!/usr/bin/python3
"""Each program under one X11 window manager, with a panel that narrows the
work area, on one monitor or on two outputs of an Xorg dummy server (the
primary on the right), at scale 1 or 2, and with a stand-in screen reader
answering every activation: the main form's frame centred on the primary
monitor and the login dialog's on its work area, where they first appear;
after each box or dialog closes the keyboard focus back on the control that
opened it, read from outside through AT-SPI; and the window manager's active
window the box while it is up, the owner once it closes. With --orca, Orca
itself in place of the stand-in, and it must have said the control that has
the focus again.

usage: desktops_scenario.py --stage DIR --ide-run PATH --wm NAME [--monitors N] [--scale S] [--orca] PROGRAM...
"""

import argparse
import contextlib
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
import orca_reader  # noqa: E402
import run_scenario as scenarios  # noqa: E402
from desktop import Failure, log, wait_for  # noqa: E402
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


def window_managers(workdir, monitors):
    """How each manager starts with a private configuration in workdir."""
    home = os.path.join(workdir, "home")
    os.makedirs(home, exist_ok=True)
    env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")}
    if monitors > 1:
        os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "monitors.xml"), "w") as f:
            f.write(mutter_monitors())
    # fluxbox sets a wallpaper through a helper that shows a message, which
    # takes the keyboard, when it cannot.
    os.makedirs(os.path.join(home, ".fluxbox"), exist_ok=True)
    with open(os.path.join(home, ".fluxbox", "overlay"), "w") as f:
        f.write("background: none\n")
    return {
        "icewm": (None, env),  # started through desktop.WindowManager
        "openbox": (["openbox", "--sm-disable"], env),
        "xfwm4": (["xfwm4", "--compositor=off", "--sm-client-disable"], env),
        "fluxbox": (["fluxbox", "-no-slit", "-no-toolbar"], env),
        "kwin": (["kwin_x11"], dict(env, KWIN_COMPOSE="N", QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR="1")),
        "mutter": (["mutter", "--x11", "--sm-disable"], env),
        "twm": (["twm"], env),
        "ctwm": (["ctwm"], env),
        # The standard profile: a first start without it shows the wizard.
        "enlightenment": (["enlightenment_start"], dict(env, E_CONF_PROFILE="standard")),
    }


# Managers that say nothing of themselves (no EWMH): no check window.
SILENT = {"twm"}
# Managers that publish no work area (enlightenment keeps its own): a
# program centres in the monitor there, and a panel would change nothing it can see.
NO_WORK_AREA = {"twm", "enlightenment"}
# Managers whose frames a program learns from a window of its own, and keeps.
LEARNED = {"twm", "ctwm", "enlightenment"}
# Managers whose keyboard focus follows the pointer by default.
FOCUS_FOLLOWS_POINTER = {"twm", "ctwm"}


def mutter_monitors():
    """mutter's monitors.xml for the outputs as they are: mutter otherwise
    moves its primary monitor to the left, where the desktop's settings would
    keep it. Its modes are matched by their exact refresh rate."""
    from Xlib import display
    connection = display.Display(os.environ["DISPLAY"])
    try:
        root = connection.screen().root
        resources = root.xrandr_get_screen_resources()
        modes = {m.id: m for m in resources.modes}
        primary = root.xrandr_get_output_primary().output
        logical = []
        for output in resources.outputs:
            info = connection.xrandr_get_output_info(output, resources.config_timestamp)
            if not info.crtc:
                continue
            crtc = connection.xrandr_get_crtc_info(info.crtc, resources.config_timestamp)
            mode = modes[crtc.mode]
            rate = mode.dot_clock / (mode.h_total * mode.v_total)
            logical.append(
                f"<logicalmonitor><x>{crtc.x}</x><y>{crtc.y}</y><scale>1</scale>"
                + ("<primary>yes</primary>" if output == primary else "")
                + f"<monitor><monitorspec><connector>{info.name}</connector><vendor>unknown</vendor>"
                "<product>unknown</product><serial>unknown</serial></monitorspec>"
                f"<mode><width>{mode.width}</width><height>{mode.height}</height><rate>{rate:.6f}</rate></mode>"
                "</monitor></logicalmonitor>")
    finally:
        connection.close()
    return f'<monitors version="2"><configuration>{"".join(logical)}</configuration></monitors>\n'


def redirected(windows):
    """Whether a window manager has taken the root's redirection: read, never
    tried, so that a manager still starting is not refused it."""
    from Xlib import X
    return bool(windows.root.get_attributes().all_event_masks & X.SubstructureRedirectMask)


def names_active(windows):
    """Whether the window manager names the active window (_NET_ACTIVE_WINDOW); twm does not."""
    from Xlib import Xatom
    prop = windows.root.get_full_property(windows.display.intern_atom("_NET_SUPPORTED"), Xatom.ATOM)
    return prop is not None and windows.display.intern_atom("_NET_ACTIVE_WINDOW") in prop.value


class OtherWindowManager:
    """A window manager other than IceWM, until the end of the block."""

    def __init__(self, name, command, env, workdir):
        self.name, self.command, self.env = name, command, env
        self.log_path = os.path.join(workdir, name + ".log")
        self.process = None

    def __enter__(self):
        if shutil.which(self.command[0]) is None:
            raise Failure(f"{self.command[0]} is not installed (tools/packages.txt, role test)")
        self._log = open(self.log_path, "wb")
        # Services the manager starts through the session bus need the display too.
        subprocess.run(["dbus-update-activation-environment", "DISPLAY"], check=True, timeout=10,
                       stdout=self._log, stderr=subprocess.STDOUT)
        self.process = subprocess.Popen(self.command, env=dict(os.environ, **self.env), stdin=subprocess.DEVNULL,
                                        stdout=self._log, stderr=subprocess.STDOUT)
        windows = desktop.XWindows()
        try:
            # Some set the check window before they manage windows; the work
            # area comes once they do (KWin sets it only once a panel asks).
            # One without EWMH has only taken the root's redirection.
            names = () if self.name in SILENT else (
                ("_NET_SUPPORTING_WM_CHECK",) + (("_NET_WORKAREA",) if self.name not in ("kwin",) + tuple(NO_WORK_AREA) else ()))
            atoms = [windows.display.intern_atom(name) for name in names]

            def ready():
                if self.process.poll() is not None:
                    raise Failure(f"{self.name} ended with status {self.process.returncode}:\n{self.output()}")
                return redirected(windows) and all(windows.root.get_full_property(atom, 0) is not None
                                                   for atom in atoms)
            try:
                wait_for(self.name, ready, 20)
            except Failure as error:
                raise Failure(f"{error}; it said:\n{self.output()}")
            if self.name == "enlightenment":
                self._dismiss_acpi_warning(windows)
            # Where the keyboard follows the pointer the manager gives a new window none.
            if self.name not in FOCUS_FOLLOWS_POINTER:
                self._wait_until_it_focuses(windows)
        finally:
            windows.close()
        return self

    def _dismiss_acpi_warning(self, windows):
        """enlightenment warns 5 s after it starts, in a dialog of its own that
        takes the keyboard, where ACPI is there and acpid is not (a container,
        a virtual machine): closed as a user would close it."""
        if not os.path.exists("/proc/acpi") or os.path.exists("/var/run/acpid.socket"):
            return
        dialog = wait_for("enlightenment's ACPI warning", lambda: windows.find_framed("ACPI Error"), 15)
        windows.request_close(dialog)
        wait_for("the ACPI warning closed", lambda: windows.find_framed("ACPI Error") is None, 10)

    def _wait_until_it_focuses(self, windows):
        """Some (fluxbox) give a new window no keyboard until they have
        finished starting: a window of ours, mapped until it gets it."""
        from Xlib import X
        probe = windows.root.create_window(0, 0, 50, 50, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent)
        probe.set_wm_name("probe")
        for _ in range(20):
            probe.map()
            windows.display.sync()
            try:
                wait_for(f"{self.name} to give a new window the keyboard",
                         lambda: windows.display.get_input_focus().focus == probe, 1)
                break
            except Failure:
                probe.unmap()
                windows.display.sync()
        else:
            raise Failure(f"{self.name} gives a new window no keyboard")
        probe.destroy()
        windows.display.sync()

    def output(self):
        self._log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def __exit__(self, *exc):
        desktop.kill_tree(self.process)


class Panel:
    """A dock along the bottom of the primary monitor that reserves its height,
    as a desktop's panel does; the window manager takes it off the work area."""

    def __init__(self, primary, height):
        self.primary, self.height = primary, height

    def __enter__(self):
        from Xlib import X, Xatom, Xutil, display
        self.display = display.Display(os.environ["DISPLAY"])
        atom = self.display.intern_atom
        root = self.display.screen().root
        x, y, width, height = self.primary
        screen_height = root.get_geometry().height
        top = y + height - self.height
        self.window = root.create_window(x, top, width, self.height, 0, X.CopyFromParent, X.InputOutput,
                                         X.CopyFromParent, background_pixel=self.display.screen().white_pixel)
        self.window.set_wm_name("panel")
        # A panel takes no keyboard.
        self.window.set_wm_hints(flags=Xutil.InputHint, input=0)
        self.window.change_property(atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32, [atom("_NET_WM_WINDOW_TYPE_DOCK")])
        # left, right, top, bottom, then the start and end of each along its edge.
        bottom = screen_height - top
        self.window.change_property(atom("_NET_WM_STRUT_PARTIAL"), Xatom.CARDINAL, 32,
                                    [0, 0, 0, bottom, 0, 0, 0, 0, 0, 0, x, x + width - 1])
        self.window.change_property(atom("_NET_WM_STRUT"), Xatom.CARDINAL, 32, [0, 0, 0, bottom])
        windows = desktop.XWindows()
        try:
            # A manager still starting may overlook a dock mapped meanwhile:
            # mapped again each second until the work area is narrowed.
            for _ in range(10):
                self.window.map()
                self.display.sync()
                try:
                    wait_for("the panel to narrow the work area", lambda: windows.work_area() != windows.screen(), 1)
                    break
                except Failure:
                    self.window.unmap()
                    self.display.sync()
            else:
                raise Failure("the window manager takes the panel off no work area")
        finally:
            windows.close()
        return self

    def __exit__(self, *exc):
        self.display.close()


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


def run(wm, monitors, scale, programs, stage, ide_run, with_orca):
    scenarios.load_roles()
    ROLE.TEXT = desktop.atspi().ROLE_TEXT
    scenarios.WM = wm
    desktop.EXTENT_SCALE = scale
    desktop.SCREEN = f"{MONITOR[0] * monitors}x{MONITOR[1]}x24"
    workdir = tempfile.mkdtemp(prefix=f"e2e-{wm}-", dir=os.environ.get("XDG_RUNTIME_DIR"))
    with contextlib.ExitStack() as stack:
        stack.enter_context(desktop.Session(workdir, dpi=round(96 * scale) if scale != 1 else None,
                                            monitors=monitor_sizes(monitors, scale)))
        primary = primary_monitor(monitors, scale)
        command, env = window_managers(workdir, monitors)[wm]
        if command is None:
            stack.enter_context(desktop.WindowManager(workdir, scale=scale))
        else:
            stack.enter_context(OtherWindowManager(wm, command, env, workdir))
        if wm not in NO_WORK_AREA:
            stack.enter_context(Panel(primary, round(PANEL_HEIGHT * scale)))
        if with_orca:
            orca, reader = stack.enter_context(orca_reader.Orca(workdir)), None
        else:
            orca, reader = None, stack.enter_context(desktop.EventListener(SCREEN_READER))
        for name in programs:
            log(f"--- {name} under {wm}, {monitors} monitor(s), scale {scale:g}"
                + (", with Orca" if orca else ""))
            run_program(name, stage, ide_run, workdir, primary, orca, wm)
        if wm in LEARNED and monitors == 1 and scale == 1:
            check_memory_corrected(stage, workdir, primary, wm)
        if reader:
            check_stand_in_answered(reader)
    log("PASSED")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", required=True)
    parser.add_argument("--ide-run", required=True)
    parser.add_argument("--wm", required=True, choices=("icewm", "openbox", "xfwm4", "fluxbox", "kwin", "mutter", "twm", "ctwm",
                                                     "enlightenment"))
    parser.add_argument("--monitors", type=int, choices=(1, 2), default=1)
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--orca", action="store_true", help="Orca in place of the stand-in screen reader")
    parser.add_argument("--timeout", type=float, default=110)
    parser.add_argument("program", nargs="+", choices=sorted(PROGRAMS))
    args = parser.parse_args()

    def body():
        try:
            run(args.wm, args.monitors, args.scale, args.program, os.path.abspath(args.stage),
                os.path.abspath(args.ide_run), args.orca)
        except Failure as error:
            desktop.fail_with_context(error)
    return desktop.main_in_session(args.timeout, body)


if __name__ == "__main__":
    sys.exit(main())
