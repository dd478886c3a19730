"""Orca, the screen reader, on the session's accessibility bus with its speech
and braille off, and what it would have said read from its debug output
(its own output and errors with it)."""

import os
import re
import shutil
import subprocess
import threading
import tty

import desktop
import screen_reader
from desktop import Failure, log, wait_for

# The words, then the voice they would have been spoken in, if any.
SPOKEN = re.compile(r" - SPEECH OUTPUT: '(.*?)'(?: ?\{.*\}| voice=\S+)?$")


class Orca:
    """Orca until the end of the block, with settings of its own in workdir."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.process = None
        self._lines = []
        self._lock = threading.Lock()

    def __enter__(self):
        if shutil.which("orca") is None:
            raise Failure("orca is not installed (tools/packages.txt, role test)")
        home = os.path.join(self.workdir, "orca-home")
        prefs = os.path.join(home, "prefs")
        os.makedirs(prefs, exist_ok=True)
        # Orca writes its debug file through a buffer it flushes only when it
        # is full, which hides what it said last for as long as it says
        # nothing more; a terminal is written a line at a time.
        self._master, slave = os.openpty()
        tty.setraw(slave)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        # Held open until Orca has gone: a terminal no one holds reads as closed.
        self._slave = slave
        # English words, whatever the locale of whoever runs the tests.
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), LC_ALL="C.UTF-8")
        try:
            self.process = subprocess.Popen(
                ["orca", "--disable", "speech", "--disable", "braille", "--user-prefs", prefs,
                 "--debug-file", os.ttyname(slave)],
                env=env, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
            try:
                wait_for("Orca to listen on the accessibility bus", self._listens, 20, 0.2)
            except Failure as error:
                raise Failure(f"{error}\n{self.tail()}")
        except BaseException:
            self.__exit__()
            raise
        log("Orca listens")
        return self

    def _listens(self):
        if self.process.poll() is not None:
            raise Failure(f"orca ended with status {self.process.returncode}")
        known = {screen_reader.plain(event) for event in screen_reader.registered_events()}
        return all(screen_reader.plain(name) in known for name in ("window:activate", "focus:"))

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self._master, 65536)
            except OSError:  # every writer has closed the terminal
                return
            if not chunk:
                return
            *lines, pending = (pending + chunk).split(b"\n")
            with self._lock:
                self._lines.extend(line.decode("utf-8", "replace") for line in lines)

    def mark(self):
        """Where its output is now: what it says from then on comes after."""
        with self._lock:
            return len(self._lines)

    def said(self, since=0):
        with self._lock:
            lines = self._lines[since:]
        return [match.group(1) for match in map(SPOKEN.search, lines) if match]

    def expect_said(self, words, since, after, timeout=10):
        """Waits until Orca says words, once it has been marked at since."""
        try:
            wait_for(f"Orca to say {words!r} after {after}", lambda: words in self.said(since), timeout)
        except Failure:
            raise Failure(f"after {after} Orca said {self.said(since)}, not {words!r}\n{self.tail()}")
        log(f"Orca said {words!r} after {after}")

    def tail(self, count=40):
        with self._lock:
            lines = self._lines[-count:]
        return "--- the end of Orca's debug output ---\n" + "\n".join(lines)

    def __exit__(self, *exc):
        desktop.kill_tree(self.process)
        self.process = None
        os.close(self._slave)
        self._reader.join(5)
        os.close(self._master)


def announcement(acc):
    """What Orca says of a control that takes the focus: its name and role."""
    return f"{acc.name} {acc.getRoleName()}."
