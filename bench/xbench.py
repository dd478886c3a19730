"""What bench/startup and bench/click-to-box share: a private Xvfb with no
window manager, programs started on it, and the X server's own map and
damage events as the clock of what reached the screen."""

import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, Xatom, display
from Xlib.ext import damage, xtest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "e2e"))
from desktop import SCREEN, Failure, start_xvfb  # noqa: E402


def now_ms():
    return time.monotonic_ns() / 1e6


def median(values):
    return statistics.median(values) if values else float("nan")


class Xvfb:
    """A private X server on a free display, gone when the block ends."""

    def __enter__(self):
        self.process, self.display = start_xvfb(SCREEN)
        return self

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait()


def program_environment(display_name, runtime_dir):
    """The caller's environment for a program on the private display: no
    session or accessibility bus, the same locale for every program."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XAUTHORITY",
                        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR")}
    env.update(DISPLAY=display_name, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8", XDG_RUNTIME_DIR=runtime_dir)
    return env


class Screen:
    """Our own connection: told of every top-level window mapped or
    unmapped and of every damage anywhere on the screen, with times."""

    def __init__(self, display_name):
        self.display = display.Display(display_name)
        if not self.display.has_extension("DAMAGE"):
            raise Failure("the X server has no DAMAGE extension")
        self.root = self.display.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        # The extension takes no other request before the version is agreed.
        self.display.damage_query_version()
        self.root.damage_create(damage.DamageReportRawRectangles)
        self.damage_event = self.display.extension_event.DamageNotify
        self.display.sync()
        self.runtime_dir = tempfile.mkdtemp(prefix="idelaunch-bench-xdg-")
        self.env = program_environment(display_name, self.runtime_dir)
        self.drain()

    def close(self):
        self.display.close()

    def drain(self):
        self.display.sync()
        while self.display.pending_events():
            self.display.next_event()

    def events(self, timeout_ms):
        """Yields (time in ms, event) as they arrive, until timeout."""
        deadline = now_ms() + timeout_ms
        while True:
            while self.display.pending_events():
                event = self.display.next_event()
                yield now_ms(), event
            left = deadline - now_ms()
            if left <= 0:
                return
            select.select([self.display.fileno()], [], [], left / 1000)

    def wait_map(self, timeout_ms, what):
        """The next top-level window mapped: (time, window); under a window
        manager the frame it put the window in (which may be override-redirect)."""
        # Frames, and whether the window put in each has a name: a program's
        # windows do; the unseen window a program maps to learn the frame
        # (under twm, ctwm, enlightenment) does not, and is not its window.
        frames = {}
        for t, event in self.events(timeout_ms):
            if event.type == X.ReparentNotify:
                frames[event.parent.id] = self.named(event.window)
            if event.type == X.MapNotify and (not event.override or frames) and frames.get(event.window.id, True):
                return t, event.window
        raise Failure(f"no window mapped within {timeout_ms} ms for {what}")

    def named(self, window):
        from Xlib import error
        try:
            return window.get_full_property(Xatom.WM_NAME, X.AnyPropertyType) is not None
        except (error.BadWindow, error.BadDrawable):
            return False

    def wait_paint(self, window, timeout_ms, what):
        """The first damage inside the window's area from now on: its time."""
        geometry = window.get_geometry()
        left, top = geometry.x, geometry.y
        right, bottom = left + geometry.width, top + geometry.height
        for t, event in self.events(timeout_ms):
            if event.type == self.damage_event:
                a = event.area
                if a.x < right and a.x + a.width > left and a.y < bottom and a.y + a.height > top:
                    return t
        raise Failure(f"nothing painted within {timeout_ms} ms in the window of {what}")

    def wait_unmap(self, window, timeout_ms, what):
        for t, event in self.events(timeout_ms):
            if event.type in (X.UnmapNotify, X.DestroyNotify) and event.window.id == window.id:
                return t
        raise Failure(f"the window of {what} stayed mapped for {timeout_ms} ms")

    def settle(self, quiet_ms, timeout_ms=5000):
        """Waits until nothing has been painted for quiet_ms."""
        deadline = now_ms() + timeout_ms
        while now_ms() < deadline:
            if not any(True for _ in self.events(quiet_ms)):
                return
        raise Failure(f"the screen never went quiet for {quiet_ms} ms")

    # Real input through XTEST, as a user's mouse and keyboard give it.
    def move(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        self.display.sync()

    def press(self):
        xtest.fake_input(self.display, X.ButtonPress, 1)
        self.display.sync()

    def release(self):
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def key(self, keysym):
        code = self.display.keysym_to_keycode(keysym)
        xtest.fake_input(self.display, X.KeyPress, code)
        xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()


class Running:
    """One program started on the screen, killed when the block ends."""

    def __init__(self, screen, argv):
        self.screen = screen
        self.argv = argv
        self.name = os.path.basename(argv[0])

    def __enter__(self):
        self.screen.drain()
        self.started = now_ms()
        self.process = subprocess.Popen(self.argv, env=self.screen.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def memory_kib(self):
        """Resident and anonymous memory from smaps_rollup, in KiB."""
        values = {}
        with open(f"/proc/{self.process.pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                    values[parts[0][:-1]] = int(parts[1])
        return values.get("Rss", 0), values.get("Anonymous", 0)
