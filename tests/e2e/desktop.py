"""A private desktop for one end-to-end run: an Xvfb display, a session bus
with the accessibility bus on it, the program under test, real input through
XTEST, and what the program shows read back through AT-SPI."""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from harness import Failure  # noqa: F401 (the failure type of every module built on this one)

SCREEN = "1024x768x24"
# Qt's AT-SPI bridge reports positions and sizes in device-independent
# pixels; on a scaled desktop they are multiplied by this to reach the screen.
EXTENT_SCALE = 1.0


def log(message):
    print(message, flush=True)


def wait_for(what, probe, timeout, interval=0.1):
    """Polls probe until it returns something truthy; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


# --- processes -------------------------------------------------------------

def _children_map():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses; the fields after
        # the last ')' are fixed.
        parent = int(stat[stat.rindex(b")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    return children


def descendants(pid):
    children = _children_map()
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def status_field(pid, name):
    """A number from /proc/PID/status, e.g. TracerPid or PPid; 0 if absent."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def tracer_of(pid):
    return status_field(pid, "TracerPid")


def kill_tree(process):
    """Kills a process we started and everything under it (a debugger's
    inferior outlives a killed debugger otherwise)."""
    if process is None:
        return
    for pid in [process.pid] + descendants(process.pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        log(f"process {process.pid} did not go away after SIGKILL")


# --- the session: X server and accessibility bus ---------------------------

def start_xvfb(screen=SCREEN, output=subprocess.DEVNULL, describe=lambda: ""):
    """Xvfb on a display it picks itself; returns the process and the display
    name once the server is ready. describe() tells what it said, on failure."""
    return _start_x_server(["Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"], output, describe)


# Xorg's dummy driver has outputs of its own, which every window manager sees
# as monitors (some ignore the monitors xrandr --setmonitor adds to Xvfb).
XORG_DUMMY_CONFIG = """Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam {video_ram}
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual {width} {height}
        Modes "{mode}"
    EndSubSection
EndSection
"""


def start_xorg_dummy(workdir, monitors, output=subprocess.DEVNULL, describe=lambda: ""):
    """Xorg with the dummy driver on a display it picks itself, one output per
    (width, height) in monitors, side by side, the last one primary; returns
    the process and the display name once the outputs are set."""
    width, height = sum(w for w, _ in monitors), max(h for _, h in monitors)
    config = os.path.join(workdir, "xorg.conf")
    with open(config, "w") as f:
        # The outputs' size the preferred mode: a manager may pick that one.
        f.write(XORG_DUMMY_CONFIG.format(width=width, height=height, mode="{}x{}".format(*monitors[0]),
                                         video_ram=width * height * 4 // 1024 + 1024))
    # An empty configuration folder: nothing of the machine's own.
    empty = os.path.join(workdir, "xorg.conf.d")
    os.makedirs(empty, exist_ok=True)
    process, display = _start_x_server(
        ["Xorg", "-config", config, "-configdir", empty, "-logfile", os.path.join(workdir, "xorg.log"),
         "-nolisten", "tcp", "-noreset", "-sharevts", "-novtswitch"], output, describe)
    try:
        arguments = ["--fb", f"{width}x{height}"]
        x = 0
        for index, (w, h) in enumerate(monitors):
            name, mode = f"DUMMY{index}", f"{w}x{h}"
            # Only the first output is connected; the others take its modes.
            if index:
                _xrandr(display, "--addmode", name, mode)
            arguments += ["--output", name, "--mode", mode, "--pos", f"{x}x0"]
            x += w
        _xrandr(display, *arguments, "--primary")
    except BaseException:
        kill_tree(process)
        raise
    return process, display


def _xrandr(display, *args):
    result = subprocess.run(["xrandr", *args], env=dict(os.environ, DISPLAY=display), capture_output=True,
                            text=True, timeout=10)
    if result.returncode != 0:
        raise Failure(f"xrandr {' '.join(args)} failed: {result.stdout}{result.stderr}")


def _start_x_server(command, output, describe):
    read_end, write_end = os.pipe()
    process = subprocess.Popen(command[:1] + ["-displayfd", str(write_end)] + command[1:],
                               pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=output,
                               stderr=subprocess.STDOUT)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 10
    try:
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                raise Failure(f"{command[0]} did not report a display within 10 s:\n" + describe())
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Failure(f"{command[0]} exited before reporting a display:\n" + describe())
            number += chunk
    except BaseException:
        process.kill()
        process.wait()
        raise
    finally:
        os.close(read_end)
    return process, ":" + number.decode().strip()


class Session:
    """Xvfb on a free display and the accessibility bus of the session bus
    this process runs under (dbus-run-session)."""

    def __init__(self, workdir, dpi=None, monitors=None):
        """monitors: (width, height) of each output of an Xorg dummy server,
        in place of Xvfb."""
        self.workdir = workdir
        self.dpi = dpi
        self.monitors = monitors
        self.xvfb = None
        self.bus_launcher = None
        self.display = None

    def __enter__(self):
        try:
            self._start_x()
            if self.dpi:
                self._set_resource("Xft.dpi", self.dpi)
            self._start_accessibility_bus()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start_x(self):
        self.xvfb_log = open(os.path.join(self.workdir, "xvfb.log"), "wb")
        # A scaled desktop runs on a screen with as many more pixels.
        width, height, depth = (int(v) for v in SCREEN.split("x"))
        factor = self.dpi / 96 if self.dpi else 1
        screen = f"{round(width * factor)}x{round(height * factor)}x{depth}"
        if self.monitors:
            self.xvfb, self.display = start_xorg_dummy(self.workdir, self.monitors, self.xvfb_log,
                                                       self._xvfb_output)
            log(f"Xorg (dummy driver, {len(self.monitors)} outputs) on display {self.display}")
        else:
            self.xvfb, self.display = start_xvfb(screen, self.xvfb_log, self._xvfb_output)
            log(f"Xvfb on display {self.display}")
        os.environ["DISPLAY"] = self.display

    def _set_resource(self, name, value):
        """What a desktop's scale setting does: an X resource that toolkits read at start."""
        from Xlib import Xatom, display
        connection = display.Display(self.display)
        try:
            connection.screen().root.change_property(connection.intern_atom("RESOURCE_MANAGER"), Xatom.STRING, 8,
                                                     f"{name}:\t{value}\n".encode())
            connection.sync()
        finally:
            connection.close()
        log(f"X resource {name}: {value}")

    def _xvfb_output(self):
        self.xvfb_log.flush()
        with open(self.xvfb_log.name, errors="replace") as f:
            return f.read()

    def _start_accessibility_bus(self):
        # org.a11y.Bus is normally dbus-activated from at-spi2-core's service
        # file; start the launcher ourselves where activation is not set up.
        if self._accessibility_bus_address(activate=True):
            return
        log("org.a11y.Bus is not activatable here; starting at-spi-bus-launcher")
        self.bus_launcher = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the accessibility bus", lambda: self._accessibility_bus_address(activate=False), 10, 0.2)

    @staticmethod
    def _accessibility_bus_address(activate):
        from gi.repository import Gio, GLib
        try:
            bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            flags = Gio.DBusCallFlags.NONE if activate else Gio.DBusCallFlags.NO_AUTO_START
            reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                  GLib.VariantType("(s)"), flags, 10000, None)
            return reply.unpack()[0]
        except GLib.Error as error:
            log(f"org.a11y.Bus.GetAddress: {error.message}")
            return None

    def close(self):
        kill_tree(self.bus_launcher)
        kill_tree(self.xvfb)
        self.bus_launcher = self.xvfb = None


def run_in_private_session(argv, timeout, output=None):
    """Runs argv under dbus-run-session with a private XDG_RUNTIME_DIR, kills
    whatever is left of it afterwards, and returns its exit status; what it
    prints goes to output (a file) when given."""
    runtime_dir = tempfile.mkdtemp(prefix="idelaunch-e2e-xdg-")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime_dir, IDELAUNCH_E2E_IN_SESSION="1")
    # Nothing may reach the desktop of whoever runs the tests.
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "XAUTHORITY"):
        env.pop(name, None)
    session = subprocess.Popen(["dbus-run-session", "--"] + argv, env=env, start_new_session=True,
                               stdout=output, stderr=output and subprocess.STDOUT)
    try:
        return session.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        print(f"the run did not finish within {timeout} s; killing it", file=output or sys.stdout, flush=True)
        return 1
    finally:
        # Everything started inside shares the session's process group.
        try:
            os.killpg(session.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            session.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        shutil.rmtree(runtime_dir, ignore_errors=True)


# --- the program under test ------------------------------------------------

class Program:
    """The installed executable, started directly or through ide/run."""

    def __init__(self, workdir, executable, launcher=None, launcher_args=(), env=None, args=()):
        """env: variables for the program alone (bytes values are passed as
        they are), on top of this process's own."""
        self.executable = executable
        self.name = os.path.basename(executable)
        self.command = ([launcher, *launcher_args] if launcher else []) + [executable] + list(args)
        self.env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        for name, value in (env or {}).items():
            self.env[name] = os.fsdecode(value) if isinstance(value, bytes) else value
        self.log_path = os.path.join(workdir, self.name + ".log")
        self.process = None

    def start(self):
        log("starting: " + " ".join(self.command))
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(self.command, env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=self._log, stderr=subprocess.STDOUT)

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.name} still runs {timeout:g} s after its window was closed")

    def output(self):
        self._log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def kill(self):
        kill_tree(self.process)

    def __enter__(self):
        return self

    def __exit__(self, kind, error, traceback):
        """A failure inside is reported with the program's output; the program never outlives the block."""
        try:
            if isinstance(error, Failure):
                fail_with_context(error, self)
        finally:
            self.kill()


# --- AT-SPI ----------------------------------------------------------------

def atspi():
    import pyatspi
    return pyatspi


def states(acc):
    pyatspi = atspi()
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def text_of(acc):
    try:
        text = acc.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def walk(acc):
    yield acc
    for index in range(acc.childCount):
        child = acc.getChildAtIndex(index)
        if child is not None:
            yield from walk(child)


def find_application(name, program, timeout=10):
    desktop = atspi().Registry.getDesktop(0)

    def probe():
        if not program.running():
            raise Failure(f"{' '.join(program.command)} ended with status {program.process.returncode} "
                          "before its window appeared")
        for app in desktop:
            if app is not None and app.name == name:
                return app
        return None

    return wait_for(f"application {name!r} on the accessibility bus", probe, timeout)


def top_level(app, roles, name=None):
    """The showing top-level windows of app with one of the roles."""
    found = []
    for window in app:
        try:
            if window is None or window.getRole() not in roles or "showing" not in states(window):
                continue
            if name is None or window.name == name:
                found.append(window)
        except Exception as error:  # a window that closed while we looked is not showing
            if "No such object" not in str(error):
                raise
    return found


def find_child(root, role, name=None):
    for acc in walk(root):
        if acc.getRole() == role and (name is None or acc.name == name):
            return acc
    return None


def require_child(root, role, name=None):
    acc = find_child(root, role, name)
    if acc is None:
        raise Failure(f"no {role_name(role)} named {name!r} under {root.getRoleName()} {root.name!r}")
    return acc


def role_name(role):
    return getattr(role, "value_nick", str(role))


def shortened(text, most=200):
    return text if len(text) <= most else f"{text[:most]}... ({len(text)} characters)"


def describe(acc, indent=0):
    lines = []
    for_text = text_of(acc)
    try:
        extents = acc.queryComponent().getExtents(atspi().DESKTOP_COORDS)
        where = f" @{extents.x},{extents.y} {extents.width}x{extents.height}"
    except NotImplementedError:
        where = ""
    line = f"{' ' * indent}{acc.getRoleName()} {shortened(acc.name)!r}"
    if acc.description:
        line += f" description={shortened(acc.description)!r}"
    if for_text:
        line += f" text={shortened(for_text)!r}"
    line += f" [{', '.join(sorted(states(acc)))}]{where}"
    lines.append(line)
    for index in range(acc.childCount):
        child = acc.getChildAtIndex(index)
        if child is not None:
            lines.extend(describe(child, indent + 2))
    return lines


def dump_tree():
    try:
        desktop = atspi().Registry.getDesktop(0)
        return "\n".join(describe(desktop))
    except Exception as error:  # a dump must not hide the first failure
        return f"(could not read the accessibility tree: {error!r})"


def screen_extents(acc):
    """x, y, width, height on the screen, in its pixels."""
    e = acc.queryComponent().getExtents(atspi().DESKTOP_COORDS)
    return tuple(round(v * EXTENT_SCALE) for v in (e.x, e.y, e.width, e.height))


def centre(acc):
    x, y, width, height = screen_extents(acc)
    if width <= 0 or height <= 0:
        raise Failure(f"{acc.getRoleName()} {acc.name!r} has no area on the screen: {x},{y} {width}x{height}")
    return x + width // 2, y + height // 2


# --- real input ------------------------------------------------------------

def xdotool(*args):
    command = ["xdotool"] + [str(a) for a in args]
    try:
        result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure(f"{' '.join(command)} did not finish within 10 s")
    if result.returncode != 0:
        raise Failure(f"{' '.join(command)} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def click(acc):
    x, y = centre(acc)
    log(f"click {acc.getRoleName()} {acc.name!r} at {x},{y}")
    click_at(x, y)


def click_at(x, y):
    # Not "mousemove --sync": it waits forever when the pointer is already there.
    xdotool("mousemove", x, y)
    wait_for(f"the pointer at {x},{y}", lambda: pointer() == (x, y), 5, 0.05)
    xdotool("click", "1")


def pointer():
    fields = dict(item.split(":") for item in xdotool("getmouselocation").split())
    return int(fields["x"]), int(fields["y"])


def key(name):
    log(f"key {name}")
    xdotool("key", "--clearmodifiers", name)


def type_text(text):
    log(f"typing {len(text)} characters")
    xdotool("type", "--delay", 30, text)


# --- X windows -------------------------------------------------------------

def _connect_x(name):
    from Xlib import display, ext
    try:
        return display.Display(name)
    except TypeError:
        # python-xlib cannot register RANDR's events where another extension's
        # event numbers come first (KWin's XWayland); nothing here needs RANDR.
        saved = ext.__extensions__
        ext.__extensions__ = [e for e in saved if e[0] != "RANDR"]
        try:
            return display.Display(name)
        finally:
            ext.__extensions__ = saved


class XWindows:
    def __init__(self):
        self.display = _connect_x(os.environ["DISPLAY"])
        self.root = self.display.screen().root
        atom = self.display.intern_atom
        self.net_wm_name, self.utf8 = atom("_NET_WM_NAME"), atom("UTF8_STRING")
        self.net_wm_pid = atom("_NET_WM_PID")
        self.wm_protocols, self.wm_delete = atom("WM_PROTOCOLS"), atom("WM_DELETE_WINDOW")

    def close(self):
        self.display.close()

    def title(self, window):
        prop = window.get_full_property(self.net_wm_name, self.utf8)
        if prop is not None:
            value = prop.value
            return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
        name = window.get_wm_name()
        return name.decode("latin-1") if isinstance(name, bytes) else name

    def active_window(self):
        """The window the window manager names active (_NET_ACTIVE_WINDOW), or None."""
        from Xlib import Xatom
        prop = self.root.get_full_property(self.display.intern_atom("_NET_ACTIVE_WINDOW"), Xatom.WINDOW)
        return int(prop.value[0]) if prop is not None and len(prop.value) and prop.value[0] else None

    def expect_active(self, window, title):
        """Waits until the window manager names the window active."""
        def described(wid):
            return "none" if wid is None else f"0x{wid:x} {self.title(self.display.create_resource_object('window', wid))!r}"
        try:
            wait_for(f"the window manager's active window to be {title}", lambda: self.active_window() == window.id, 5)
        except Failure:
            raise Failure(f"the window manager's active window is {described(self.active_window())}, "
                          f"not {title} (0x{window.id:x})")

    def pid(self, window):
        from Xlib import Xatom
        prop = window.get_full_property(self.net_wm_pid, Xatom.CARDINAL)
        return int(prop.value[0]) if prop is not None and len(prop.value) else None

    def clients(self, root=None):
        """Mapped windows of a program (they carry a title and the program's
        pid), searched under root: a window manager reparents them into frames,
        which may carry the title too."""
        from Xlib import X, error
        found = []
        try:
            children = (root or self.root).query_tree().children
        except (error.BadWindow, error.BadDrawable):
            return found
        for window in children:
            # A box that is closing may go away while it is looked at.
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                if self.title(window) is not None and self.pid(window) is not None:
                    found.append(window)
                    continue
            except (error.BadWindow, error.BadDrawable):
                continue
            found.extend(self.clients(window))
        return found

    def find(self, title, pid=None):
        from Xlib import error

        def matches(window):
            try:
                return self.title(window) == title and (pid is None or self.pid(window) == pid)
            except (error.BadWindow, error.BadDrawable):
                return False
        found = [w for w in self.clients() if matches(w)]
        return found[0] if len(found) == 1 else None

    def find_framed(self, title):
        """A viewable window of any client, the window manager's own included, by its title."""
        from Xlib import X, error

        def search(window):
            try:
                for child in window.query_tree().children:
                    if child.get_attributes().map_state == X.IsViewable and self.title(child) == title:
                        return child
                    found = search(child)
                    if found:
                        return found
            except (error.BadWindow, error.BadDrawable):
                pass
            return None
        return search(self.root)

    def screen(self):
        geometry = self.root.get_geometry()
        return (0, 0, geometry.width, geometry.height)

    def work_area(self):
        """The screen less panels and taskbars, as the window manager says."""
        from Xlib import Xatom
        prop = self.root.get_full_property(self.display.intern_atom("_NET_WORKAREA"), Xatom.CARDINAL)
        return tuple(int(v) for v in prop.value[:4]) if prop is not None and len(prop.value) >= 4 else self.screen()

    def frame_extents(self, window):
        """left, right, top, bottom of the frame the window manager drew, as
        _NET_FRAME_EXTENTS says, or else as the window tree shows it (a
        manager without EWMH: the frame is the top-level window that holds
        the client); zeros where there is none."""
        from Xlib import Xatom
        prop = window.get_full_property(self.display.intern_atom("_NET_FRAME_EXTENTS"), Xatom.CARDINAL)
        if prop is not None and len(prop.value) >= 4:
            return tuple(int(v) for v in prop.value[:4])
        frame = window
        while frame.query_tree().parent.id != self.root.id:
            frame = frame.query_tree().parent
        if frame.id == window.id:
            return (0, 0, 0, 0)
        outer, inner = frame.get_geometry(), window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        left, top = -origin.x - outer.x, -origin.y - outer.y
        border = 2 * outer.border_width
        return (left, outer.width + border - left - inner.width, top, outer.height + border - top - inner.height)

    def outer_geometry(self, window):
        """x, y, width, height of the window with its frame, on the root."""
        geometry = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        left, right, top, bottom = self.frame_extents(window)
        return (-origin.x - left, -origin.y - top, geometry.width + left + right, geometry.height + top + bottom)

    def wm_class(self, window):
        """WM_CLASS as (instance, class)."""
        value = window.get_wm_class()
        return tuple(value) if value else None

    def describe(self):
        return "\n".join(f"  0x{w.id:x} {self.title(w)!r} pid={self.pid(w)}" for w in self.clients())

    def request_close(self, window):
        """What a window manager's close button does: WM_DELETE_WINDOW."""
        from Xlib import X
        from Xlib.protocol import event
        message = event.ClientMessage(window=window, client_type=self.wm_protocols,
                                      data=(32, [self.wm_delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        # A round trip, so that the server has delivered it before we hang up.
        self.display.sync()


def fail_with_context(error, program=None):
    """Logs the accessibility tree, the X windows and the program's output
    beside the failure, once, and fails with it."""
    if not getattr(error, "reported", False):
        log(f"FAILED: {error}")
        log("--- accessibility tree ---")
        log(dump_tree())
        try:
            windows = XWindows()
            log("--- X windows ---")
            log(windows.describe())
            windows.close()
        except Exception as x_error:
            log(f"(could not list X windows: {x_error!r})")
        if program is not None and program.process is not None:
            log(f"--- output of {' '.join(program.command)} ---")
            log(program.output())
    failure = error if isinstance(error, Failure) else Failure(str(error))
    failure.reported = True
    raise failure


# --- listening on the accessibility bus and the clipboard -----------------

class EventListener:
    """A separate process on the session's accessibility bus that records every
    event, as any other program of the user's session could listen."""

    def __init__(self, script):
        self.script = script
        self.process = None

    def __enter__(self):
        self.out = tempfile.NamedTemporaryFile("r", suffix=".events", dir=os.environ.get("XDG_RUNTIME_DIR"),
                                               encoding="utf-8", delete=False)
        self.process = subprocess.Popen([sys.executable, self.script, self.out.name], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, text=True)
        if not select.select([self.process.stdout], [], [], 15)[0] or self.process.stdout.readline() != "ready\n":
            kill_tree(self.process)
            raise Failure("the accessibility event listener did not start")
        return self

    def __exit__(self, *exc):
        kill_tree(self.process)
        self.process = None
        self.out.close()
        os.unlink(self.out.name)

    def settle(self, quiet=1.0, timeout=10):
        """Waits until no event has arrived for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last_size, last_change = -1, time.monotonic()
        while time.monotonic() < deadline:
            size = os.path.getsize(self.out.name)
            if size != last_size:
                last_size, last_change = size, time.monotonic()
            elif time.monotonic() - last_change >= quiet:
                return
            time.sleep(0.1)

    def events(self):
        import json
        with open(self.out.name, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]


class Clipboard:
    """Puts text on the X clipboard for the life of the block, as a copy in
    another program would."""

    def __init__(self, text):
        self.text = text
        self.process = None

    def __enter__(self):
        self.process = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.process.stdin.write(self.text.encode())
        self.process.stdin.close()
        wait_for("the clipboard to hold the text", lambda: self._reads_back(), 5)
        return self

    def _reads_back(self):
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=5)
        return result.returncode == 0 and result.stdout.decode(errors="replace") == self.text

    def __exit__(self, *exc):
        kill_tree(self.process)


# --- a window manager that draws frames ------------------------------------

class WindowManager:
    """IceWM on the session's display: frames with title bars, click to
    focus, and with taskbar=True a taskbar that narrows the work area."""

    def __init__(self, workdir, taskbar=False, scale=1):
        self.config = os.path.join(workdir, "icewm-taskbar" if taskbar else "icewm")
        self.taskbar = taskbar
        self.scale = scale
        self.process = None

    def __enter__(self):
        os.makedirs(self.config, exist_ok=True)
        settings = {
            "preferences": f"ShowTaskBar={int(self.taskbar)}\nTaskBarAtTop=0\nTaskBarAutoHide=0\n",
            "theme": 'Theme="win95/default.theme"\n',
            # Xft takes no fallback per glyph: a title font that has the Japanese.
            # Overrides the theme, so a scaled desktop gets a title bar to fit.
            "prefoverride": f'TitleFontNameXft="IPAPGothic:bold:pixelsize={round(13 * self.scale)}"\n'
                            + (f"TitleBarHeight={round(20 * self.scale)}\n" if self.scale != 1 else ""),
        }
        for name, text in settings.items():
            with open(os.path.join(self.config, name), "w") as f:
                f.write(text)
        self.process = subprocess.Popen(["icewm"], env=dict(os.environ, ICEWM_PRIVCFG=self.config),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        windows = XWindows()
        try:
            check = windows.display.intern_atom("_NET_SUPPORTING_WM_CHECK")
            wait_for("the window manager", lambda: windows.root.get_full_property(check, 0) is not None, 10)
            if self.taskbar:
                wait_for("the taskbar to narrow the work area", lambda: windows.work_area() != windows.screen(), 10)
        finally:
            windows.close()
        return self

    def __exit__(self, *exc):
        kill_tree(self.process)
        self.process = None


# --- the other X11 window managers and a panel -----------------------------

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
        "icewm": (None, env),  # started as WindowManager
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
        windows = XWindows()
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
        kill_tree(self.process)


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
        windows = XWindows()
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


def start_window_manager(name, workdir, monitors=1, scale=1.0, taskbar=False):
    """The named manager (icewm-taskbar: IceWM with its taskbar) on the session's display, as a context."""
    if name in ("icewm", "icewm-taskbar"):
        return WindowManager(workdir, taskbar=taskbar or name == "icewm-taskbar", scale=scale)
    command, env = window_managers(workdir, monitors)[name]
    return OtherWindowManager(name, command, env, workdir)
