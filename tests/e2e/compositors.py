"""The Wayland compositors the end-to-end tests run programs under, each with
its default settings, its input driven and its windows and focus read from
outside: sway headless in a user namespace (it refuses to run as root), its
pointer input through its seat commands, keys through a virtual keyboard
(wtype); mutter headless, both through its remote-desktop D-Bus interface,
where it puts and focuses each window read from its own debug log; weston and
KWin each in a window on an Xvfb, taking X input, weston's debug interface
saying where its windows are and which has the keyboard, KWin reporting its
windows through a script. With xwayland=True (sway, mutter, kwin) each starts
its XWayland too."""

import contextlib
import json
import os
import re
import shutil
import subprocess
import time

import desktop
from desktop import Failure, log, wait_for


class Compositor:
    """What every compositor here shares: their log, and their end."""

    # A click on the owner gives it the keyboard (and the keys must be passed on to the box).
    OWNER_TAKES_FOCUS = True
    # How far from the box a click must be to reach the owner.
    CLICK_MARGIN = 1
    # Alt+letter can be sent to a program on XWayland.
    ALT_ON_XWAYLAND = True

    # The compositor's name on the session bus, where it has one.
    BUS_NAME = None

    def output(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def note(self, caption):
        """What else the log says of the box after the click."""
        return ""

    def click_trace(self):
        """What the compositor did with the click, for a failure's message."""
        return ""

    def _call(self, path, interface, method, signature=None, args=None, reply=None):
        from gi.repository import Gio, GLib
        if getattr(self, "bus", None) is None:
            self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        result = self.bus.call_sync(self.BUS_NAME, path, interface, method,
                                    GLib.Variant(signature, args) if signature else None,
                                    GLib.VariantType(reply) if reply else None, 0, 5000, None)
        return result.unpack() if reply else None

    def _display_reporter(self):
        """A shell command that writes the X display and key it is started
        with to a file of the compositor's, which tells them only to the
        programs it starts."""
        self.reported = os.path.join(self.dir, "display")
        return (f'printf "%s\\n%s\\n" "$DISPLAY" "$XAUTHORITY" > "{self.reported}.new" && '
                f'mv "{self.reported}.new" "{self.reported}"')

    def _reported_display(self, timeout):
        wait_for(f"{type(self).__name__} to report XWayland's display", lambda: os.path.exists(self.reported),
                 timeout)
        with open(self.reported) as f:
            self.display, self.xauthority = (f.read().split("\n") + [""])[:2]
        log(f"XWayland on {self.display}")

    def __exit__(self, *exc):
        desktop.kill_tree(self.process)


class Sway(Compositor):
    """sway on the headless backend, as an unprivileged user of a user
    namespace, with its socket in a folder of its own."""

    # wtype's keyboard map has no Alt key, only Alt's modifier state, which
    # programs on XWayland do not take for Alt.
    ALT_ON_XWAYLAND = False

    def __init__(self, workdir, xwayland=False):
        self.dir = os.path.join(workdir, "sway")
        self.xwayland = xwayland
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
            if self.xwayland:
                f.write(f"exec sh -c '{self._display_reporter()}'\n")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_RENDERER="pixman")
        env.pop("DISPLAY", None)
        self.log = open(os.path.join(self.dir, "log"), "wb")
        # A user the namespace maps: XWayland drops to its own user id before
        # it compiles its keymap, which fails for an unmapped one.
        self.process = subprocess.Popen(["unshare", "--user", "--map-user=1000", "--map-group=1000",
                                         "sway", "-c", config], env=env,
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
        if self.xwayland:
            self._reported_display(10)
        return self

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

    def name(self, title):
        """sway knows each window by its title."""

    def focused_since_click(self, name):
        return self.focused() == name

    def rects(self):
        return {name: rect for name, rect, _, _ in self.windows()}

    def note(self, caption):
        urgent = {name: urgent for name, _, _, urgent in self.windows()}.get(caption)
        return f"; the box is {'urgent' if urgent else 'not urgent'}"

    def click(self, x, y):
        log(f"click at {x},{y}")
        self.msg("seat", "seat0", "cursor", "set", str(x), str(y))
        self.msg("seat", "seat0", "cursor", "press", "button1")
        self.msg("seat", "seat0", "cursor", "release", "button1")

    def press(self, key, keep=False):
        """key: a key name, or alt+letter."""
        if key.startswith("alt+"):
            return self._wtype("-M", "alt", "-k", key[4:], "-m", "alt", keep=keep)
        return self._wtype("-k", key, keep=keep)

    def type(self, text):
        self._wtype(text)

    def _wtype(self, *args, keep=False):
        """wtype's virtual keyboard is new each time, so it waits a moment
        for the program to take the keyboard's map. The keyboard goes when
        wtype ends, and the program then has none: with keep, it stays until
        the returned process is killed."""
        log("wtype " + " ".join(args))
        env = dict(os.environ, WAYLAND_DISPLAY=self.wayland)
        command = ["wtype", "-s", "400"] + list(args)
        if keep:
            return subprocess.Popen(command + ["-s", "60000"], env=env, stdin=subprocess.DEVNULL)
        subprocess.run(command, env=env, check=True, timeout=20)
        return None


# X keysyms of the keys the scenario presses.
KEYSYMS = {"space": 0x20, "Return": 0xff0d, "Escape": 0xff1b, "Alt_L": 0xffe9}


class Mutter(Compositor):
    """mutter as a headless Wayland compositor with one virtual monitor."""

    REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop"
    BUS_NAME = REMOTE_DESKTOP

    def __init__(self, workdir, xwayland=False):
        self.dir = os.path.join(workdir, "mutter")
        self.xwayland = xwayland
        self.process = None
        self.names = {}

    def __enter__(self):
        if shutil.which("mutter") is None:
            raise Failure("mutter is not installed (tools/packages.txt, role test)")
        os.makedirs(self.dir, mode=0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, MUTTER_VERBOSE="1", MUTTER_DEBUG="focus,placement,geometry,input")
        env.pop("DISPLAY", None)
        self.log = open(os.path.join(self.dir, "log"), "wb")
        self.process = subprocess.Popen(["mutter", "--headless", "--wayland", "--virtual-monitor", "1024x768",
                                         "--wayland-display", "wayland-e2e"] + ([] if self.xwayland else ["--no-x11"]),
                                        env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.wayland = os.path.join(self.dir, "wayland-e2e")

        def ready():
            if self.process.poll() is not None:
                raise Failure(f"mutter ended with status {self.process.returncode}:\n{self.output()}")
            try:
                self._call("/org/gnome/Mutter/RemoteDesktop", self.REMOTE_DESKTOP, "CreateSession", reply="(o)")
            except Exception:
                return False
            return os.path.exists(self.wayland)
        wait_for("mutter's socket and remote desktop", ready, 15, 0.2)
        self.session = self._call("/org/gnome/Mutter/RemoteDesktop", self.REMOTE_DESKTOP, "CreateSession",
                                  reply="(o)")[0]
        self._session("Start")
        # The virtual keyboard and pointer come with their first events,
        # which are lost: a Shift and a move before anything counts.
        self._key(0xffe1)
        self._session("NotifyPointerMotionRelative", "(dd)", (1.0, 1.0))
        if self.xwayland:
            self._find_xwayland()
        log(f"mutter (headless, Wayland) on {self.wayland}")
        return self

    def _find_xwayland(self):
        """The display mutter's XWayland serves and the key to it."""
        def found():
            m = re.search(r"Using public X11 display (:\d+)", self.output())
            keys = [n for n in os.listdir(self.dir) if n.startswith(".mutter-Xwaylandauth.")]
            return (m.group(1), os.path.join(self.dir, keys[0])) if m and keys else None
        self.display, self.xauthority = wait_for("mutter's XWayland", found, 15)
        log(f"XWayland on {self.display}")

    def _session(self, method, signature=None, args=None):
        self._call(self.session, self.REMOTE_DESKTOP + ".Session", method, signature, args)

    def _key(self, keysym):
        for pressed in (True, False):
            self._session("NotifyKeyboardKeysym", "(ub)", (keysym, pressed))

    def _state(self, since=0):
        """Each window's frame as mutter last constrained it, in the order
        it placed them, and each window it gave its focus to, the last one
        last (from the line since on)."""
        rects, focus, current = {}, [], None
        for number, line in enumerate(self.output().splitlines()):
            if m := re.search(r"(?:Placing window|Constraining) (W\d+)", line):
                current = m.group(1)
            elif m := re.search(r"info->current is (-?\d+),(-?\d+) \+(\d+),(\d+) after constrain_partially_onscreen",
                                line):
                x, y, width, height = (int(v) for v in m.groups())
                rects[current] = {"x": x, "y": y, "width": width, "height": height}
            elif (m := re.search(r"FOCUS: \* Focus --> (\S+)", line)) and number >= since:
                focus.append(m.group(1))
            elif m := re.search(r"Unmanaging (W\d+)", line):
                rects.pop(m.group(1), None)
        return rects, focus

    def name(self, title):
        """The window mutter placed last, which has just appeared, is known by its title."""
        def newest():
            rects = self._state()[0]
            new = [w for w in rects if w not in self.names]
            return new[-1] if new else None
        self.names[wait_for(f"mutter to place {title!r}", newest, 10)] = title

    def focused(self):
        focus = self._state()[1]
        return self.names.get(focus[-1]) if focus else None

    def focused_since_click(self, name):
        """mutter honours the activation the program then asks for its box,
        so the owner may have had its focus only for a moment."""
        return name in (self.names.get(w) for w in self._state(self.click_line)[1])

    def rects(self):
        return {self.names[w]: rect for w, rect in self._state()[0].items() if w in self.names}

    def click_trace(self):
        """What mutter says it did with the click, focus and input."""
        lines = self.output().splitlines()[self.click_line:]
        return "; mutter since the click:\n" + "\n".join(l for l in lines if "INPUT:" in l or "FOCUS:" in l)

    def click(self, x, y):
        log(f"click at {x},{y}")
        self.click_line = len(self.output().splitlines())
        # Relative moves are not accelerated: one far to the top left corner, then to the point.
        self._session("NotifyPointerMotionRelative", "(dd)", (-10000.0, -10000.0))
        self._session("NotifyPointerMotionRelative", "(dd)", (float(x), float(y)))
        # As a hand does: the pointer rests on the window before the press,
        # so that mutter has found what is under it (it looks at its next frame).
        time.sleep(0.1)
        for pressed in (True, False):
            self._session("NotifyPointerButton", "(ib)", (0x110, pressed))  # BTN_LEFT

    def press(self, key, keep=False):
        log(f"key {key}")
        if key.startswith("alt+"):
            self._session("NotifyKeyboardKeysym", "(ub)", (KEYSYMS["Alt_L"], True))
            self._key(ord(key[4:]))
            self._session("NotifyKeyboardKeysym", "(ub)", (KEYSYMS["Alt_L"], False))
        else:
            self._key(KEYSYMS[key])

    def type(self, text):
        log(f"typing {text!r}")
        for character in text:
            self._key(ord(character))


class NestedOnX(Compositor):
    """A compositor in a window of its own on an Xvfb (its X11 backend), as a
    developer runs one nested: X input sent through XTEST reaches it as its
    seat's own. The X server's screen is larger than the compositor's output,
    so that the pointer can leave the window."""

    OUTPUT = (1024, 768)

    def _start_x(self):
        if shutil.which("xdotool") is None:
            raise Failure("xdotool is not installed (tools/packages.txt, role test)")
        self.xvfb_log = open(os.path.join(self.dir, "xvfb.log"), "wb")
        self.xvfb, self.host_display = desktop.start_xvfb("1280x900x24", self.xvfb_log)

    @contextlib.contextmanager
    def _on_host(self):
        """The input tools talk to the Xvfb, even where the harness's own X
        connections go to the compositor's XWayland."""
        saved = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.host_display
        try:
            yield
        finally:
            if saved is None:
                os.environ.pop("DISPLAY", None)
            else:
                os.environ["DISPLAY"] = saved

    def _focus_window(self):
        """Keys go to the compositor's window, the X server's only one, wherever the X pointer is."""
        from Xlib import X, display
        connection = display.Display(self.host_display)
        try:
            windows = wait_for("the compositor's X window",
                               lambda: [w for w in connection.screen().root.query_tree().children
                                        if w.get_attributes().map_state == X.IsViewable], 10)
            windows[0].set_input_focus(X.RevertToPointerRoot, X.CurrentTime)
            connection.sync()
        finally:
            connection.close()

    def click(self, x, y):
        """The pointer enters the window at the point: entering sets the
        compositor's pointer where the X pointer is, while later motion may
        count only as relative."""
        log(f"click at {x},{y}")
        self.click_line = self._mark()
        with self._on_host():
            desktop.xdotool("mousemove", self.OUTPUT[0] + 100, self.OUTPUT[1] + 50)
            desktop.click_at(x, y)

    def press(self, key, keep=False):
        with self._on_host():
            desktop.key(key)

    def type(self, text):
        with self._on_host():
            desktop.type_text(text)

    def __exit__(self, *exc):
        super().__exit__(*exc)
        desktop.kill_tree(self.xvfb)


class Weston(NestedOnX):
    """weston with its default desktop shell. Where it puts each window is read
    from its scene graph, and which window has the keyboard from its protocol
    log, both through its debug interface."""

    # Activating a window whose child is up activates the child.
    OWNER_TAKES_FOCUS = False

    def __init__(self, workdir):
        self.dir = os.path.join(workdir, "weston")
        self.process = self.xvfb = self.protocol = None

    def __enter__(self):
        if shutil.which("weston") is None or shutil.which("weston-debug") is None:
            raise Failure("weston is not installed (tools/packages.txt, role test)")
        os.makedirs(self.dir, mode=0o700)
        self._start_x()
        config = os.path.join(self.dir, "weston.ini")
        with open(config, "w") as f:
            f.write("[core]\nidle-time=0\n[shell]\nbackground-color=0xff204060\npanel-position=none\n")
        self.log = open(os.path.join(self.dir, "log"), "wb")
        socket = "wayland-e2e"
        env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, DISPLAY=self.host_display)
        self.process = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", f"--socket={socket}", f"--width={self.OUTPUT[0]}",
             f"--height={self.OUTPUT[1]}", "--use-pixman", "--debug", f"--config={config}"],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.wayland = os.path.join(self.dir, socket)

        def ready():
            if self.process.poll() is not None:
                raise Failure(f"weston ended with status {self.process.returncode}:\n{self.output()}")
            return os.path.exists(self.wayland) and "desktop-shell" in self.output()
        wait_for("weston's socket", ready, 10)
        self.protocol_log = os.path.join(self.dir, "protocol")
        self.protocol = subprocess.Popen(["weston-debug", "-o", self.protocol_log, "proto"],
                                         env=dict(env, WAYLAND_DISPLAY=self.wayland), stdin=subprocess.DEVNULL,
                                         stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("weston's protocol log", lambda: os.path.exists(self.protocol_log), 10)
        self._focus_window()
        log(f"weston (X11 backend, desktop shell) on {self.wayland}, in a window on {self.host_display}")
        return self

    def __exit__(self, *exc):
        desktop.kill_tree(self.protocol)
        super().__exit__(*exc)

    def _scene(self):
        """Each top-level window's title, surface id and rectangle (without its shadow)."""
        result = subprocess.run(["weston-debug", "scene-graph"], capture_output=True, text=True, timeout=10,
                                env=dict(os.environ, XDG_RUNTIME_DIR=self.dir, WAYLAND_DISPLAY=self.wayland))
        views, current = {}, None
        number = r"(-?[\d.]+)"
        for line in result.stdout.splitlines():
            if m := re.search(r"role xdg_toplevel, PID \d+, surface ID (\d+), top-level window '(.*)' of ", line):
                current = m.group(2)
                views[current] = {"surface": int(m.group(1))}
            elif current and (m := re.search(rf"\[opaque: \({number}, {number}\) -> \({number}, {number}\)\]",
                                              line)):
                x1, y1, x2, y2 = (round(float(v)) for v in m.groups())
                views[current].update(x=x1, y=y1, width=x2 - x1, height=y2 - y1)
            elif not line.startswith("\t\t"):
                current = None
        return views

    def _protocol(self):
        with open(self.protocol_log, errors="replace") as f:
            return f.read().splitlines()

    def _mark(self):
        return len(self._protocol())

    def _program_events(self, since=0):
        """The program's wl_keyboard and wl_pointer events from line since on:
        (kind, surface id), the program being the client that named Form1 last."""
        lines = self._protocol()
        client = next((m.group(1) for line in reversed(lines)
                       if (m := re.search(r"client (0x[0-9a-f]+) rq xdg_toplevel@\d+\.set_title\(\"Form1\"\)", line))),
                      None)
        events = []
        for line in lines[since:]:
            m = re.search(r"client (0x[0-9a-f]+) ev wl_(keyboard|pointer)@\d+\.(enter|leave|button)\(\d+, "
                          r"(?:wl_surface@(\d+))?", line)
            if m and m.group(1) == client:
                events.append((f"{m.group(2)} {m.group(3)}", int(m.group(4)) if m.group(4) else None))
        return events

    def _title(self, surface):
        return next((title for title, view in self._scene().items() if view["surface"] == surface), None)

    def name(self, title):
        wait_for(f"weston to show {title!r}", lambda: "width" in self._scene().get(title, {}), 10)

    def focused(self):
        entered = None
        for kind, surface in self._program_events():
            if kind == "keyboard enter":
                entered = surface
            elif kind == "keyboard leave":
                entered = None
        return self._title(entered) if entered is not None else None

    def focused_since_click(self, name):
        surface = self._scene().get(name, {}).get("surface")
        return ("keyboard enter", surface) in self._program_events(self.click_line)

    def clicked(self, name):
        """The click's press went to the window."""
        events = self._program_events(self.click_line)
        surface = self._scene().get(name, {}).get("surface")
        pointed = None
        for kind, event_surface in events:
            if kind == "pointer enter":
                pointed = event_surface
            elif kind == "pointer button" and pointed == surface:
                return True
        return False

    def rects(self):
        return {title: {k: view[k] for k in ("x", "y", "width", "height")}
                for title, view in self._scene().items() if "width" in view}

    def click_trace(self):
        return f"; the program's input events since the click: {self._program_events(self.click_line)}"


# Loaded into KWin: every window added, moved, activated or gone, one line
# each on its log ("js: WINDOWS {...}").
KWIN_WATCH = """
function info(c) {
    if (!c) return null;
    var g = c.frameGeometry;
    return {caption: String(c.caption), x: g.x, y: g.y, width: g.width, height: g.height};
}
function report(event, c) { print("WINDOWS " + JSON.stringify({event: event, window: info(c)})); }
function watch(c) { c.frameGeometryChanged.connect(function() { report("geometry", c); }); }
workspace.clientList().forEach(function(c) { watch(c); report("added", c); });
workspace.clientAdded.connect(function(c) { watch(c); report("added", c); });
workspace.clientRemoved.connect(function(c) { report("removed", c); });
workspace.clientActivated.connect(function(c) { report("active", c); });
report("active", workspace.activeClient);
"""


class KWin(NestedOnX):
    """KWin's Wayland compositor with its default settings, in a window on an
    Xvfb (its windowed mode). Where it puts each window and which one it
    activates are reported by a script it runs."""

    # Breeze's default borders leave the sides and bottom to resizing: a
    # click within 12 px of the box reaches neither window.
    CLICK_MARGIN = 13
    BUS_NAME = "org.kde.KWin"

    def __init__(self, workdir, xwayland=False):
        self.dir = os.path.join(workdir, "kwin")
        self.xwayland = xwayland
        self.process = self.xvfb = None

    def __enter__(self):
        if shutil.which("kwin_wayland") is None:
            raise Failure("kwin_wayland is not installed (tools/packages.txt, role test)")
        os.makedirs(self.dir, mode=0o700)
        self._start_x()
        # The packaged binary carries a file capability, which a container
        # may refuse to exec; a copy runs without it.
        binary = os.path.join(self.dir, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), binary)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                   XDG_CACHE_HOME=os.path.join(self.dir, "cache"), XDG_DATA_HOME=os.path.join(self.dir, "data"))
        env.pop("WAYLAND_DISPLAY", None)
        self.log = open(os.path.join(self.dir, "log"), "wb")
        socket = "wayland-e2e"
        command = [binary, "--x11-display", self.host_display, "--width", str(self.OUTPUT[0]),
                   "--height", str(self.OUTPUT[1]), "--socket", socket]
        if self.xwayland:
            # KWin picks XWayland's display itself.
            reporter = os.path.join(self.dir, "report-display")
            with open(reporter, "w") as f:
                f.write(f"#!/bin/sh\n{self._display_reporter()}\n")
            os.chmod(reporter, 0o755)
            command += ["--xwayland", reporter]
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.wayland = os.path.join(self.dir, socket)

        def ready():
            if self.process.poll() is not None:
                raise Failure(f"KWin ended with status {self.process.returncode}:\n{self.output()}")
            try:
                self._call("/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded", "(s)", ("e2e",), "(b)")
            except Exception:
                return False
            return os.path.exists(self.wayland)
        wait_for("KWin's socket and scripting", ready, 20, 0.1)
        script = os.path.join(self.dir, "watch.js")
        with open(script, "w") as f:
            f.write(KWIN_WATCH)
        number = self._call("/Scripting", "org.kde.kwin.Scripting", "loadScript", "(ss)", (script, "e2e"), "(i)")[0]
        if number < 0:
            raise Failure(f"KWin did not load {script}")
        self._call(f"/{number}", "org.kde.kwin.Script", "run")
        wait_for("KWin's script to report", lambda: self._events(), 10)
        self._focus_window()
        log(f"KWin (Wayland, windowed) on {self.wayland}, in a window on {self.host_display}")
        if self.xwayland:
            self._reported_display(15)
        return self

    def _events(self, since=0):
        events = []
        for line in self.output().splitlines()[since:]:
            if line.startswith("js: WINDOWS "):
                events.append(json.loads(line[len("js: WINDOWS "):]))
        return events

    def _mark(self):
        return len(self.output().splitlines())

    def rects(self):
        rects = {}
        for event in self._events():
            window = event["window"]
            if event["event"] in ("added", "geometry") and window:
                rects[window["caption"]] = {k: round(window[k]) for k in ("x", "y", "width", "height")}
            elif event["event"] == "removed" and window:
                rects.pop(window["caption"], None)
        return rects

    def name(self, title):
        wait_for(f"KWin to show {title!r}", lambda: title in self.rects(), 10)

    def focused(self):
        # Each activation is reported after a report of none.
        active = [e["window"] for e in self._events() if e["event"] == "active"]
        return active[-1]["caption"] if active and active[-1] else None

    def focused_since_click(self, name):
        return any(e["event"] == "active" and e["window"] and e["window"]["caption"] == name
                   for e in self._events(self.click_line))

    def click_trace(self):
        return f"; KWin since the click: {self._events(self.click_line)}"


COMPOSITORS = {"sway": Sway, "mutter": Mutter, "weston": Weston, "kwin": KWin}
