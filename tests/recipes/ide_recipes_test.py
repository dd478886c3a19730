#!/usr/bin/python3
"""Replays the README's IDE recipes with the real gdb, lldb and lldb-vscode:
the commands each IDE sends, in the order it sends them, against recipe_probe
with and without symbols. Each recipe must set the level before the
program's own code and pass the arguments and the environment (the caller's,
with the profile laid over it) exactly; a debugger started without our files
must leave the level at 0.

With --windows, the gdb recipes are replayed against the Windows probe with
MinGW's gdb, which drives gdbserver.exe under Wine (`target extended-remote`,
then `run`, as gdb starts a program itself): the connection stands in for a
gdb running on Windows and is made where the recipe would start the program.
gdbserver.exe drops the environment gdb sends, so there only the level and the
arguments are checked; and it passes a ' in an argument on as \', so the
arguments there have none.

usage: python3 -m pytest tests/recipes/ide_recipes_test.py[::test_recipe[RECIPE]] --probe PATH --ide-dir DIR
                        --profile-commands PATH [--windows]
       ide_recipes_test.py --probe PATH --ide-dir DIR --profile-commands PATH RECIPE...
       ide_recipes_test.py --windows --probe PROBE.exe --ide-dir DIR --profile-commands PATH [RECIPE...]
"""

import argparse
import contextlib
import functools
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import pytest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import Failure  # noqa: E402

TIMEOUT = 60
ARGUMENTS = ["a b", "", "q'x", "*", "$HOME", "back\\slash"]
WINDOWS_ARGUMENTS = ["a b", "", 'q"x', "*", "$HOME", "%PATH%", "back\\slash"]
# A profile as a user may save it: byte-order mark, CRLF, a comment, values
# with quotes, backslashes, shell and debugger syntax, one the caller also has.
PROFILE_LINES = [
    "\ufeff# the IDE's environment\r\n",
    "BDS=C:\\Program Files\\IDE\r\n",
    "\r\n",
    "DELPHI=C:\\Program Files\\IDE\r\n",
    "BDSLIB=it's \"quoted\" $(HOME) `id` #not a comment; [x] {y} a=b\r\n",
    "Platform=Win32",
]
PROFILE = {
    "BDS": "C:\\Program Files\\IDE",
    "DELPHI": "C:\\Program Files\\IDE",
    "BDSLIB": "it's \"quoted\" $(HOME) `id` #not a comment; [x] {y} a=b",
    "Platform": "Win32",
}
# What gdb itself adds to the program's environment, with or without our files.
GDB_OWN = {"LINES", "COLUMNS"}
# ... and what a front end in a terminal adds for the programs it starts.
FRONT_END_OWN = GDB_OWN | {"TERM", "TMUX", "TMUX_PANE", "VIM", "VIMRUNTIME", "VIM_TERMINAL", "INSIDE_EMACS",
                           "EMACS", "TERMCAP", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "COLORS", "ROWS",
                           "RECIPE_PROBE_REPORT"}


def shell_quoted(text):
    return "'" + text.replace("'", "'\\''") + "'"


def lldb_quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("`", "\\`") + '"'


class Report:
    """What recipe_probe printed: levels, arguments, environment."""

    def __init__(self, text):
        lines = text.splitlines()
        levels = [line for line in lines if line.startswith("LEVEL=")]
        if len(levels) != 1 or "END" not in lines:
            raise Failure(f"recipe_probe gave no whole report; output:\n{text}")
        self.level_at_start, self.level_in_main = levels[0][6:].split()
        self.arguments = [bytes.fromhex(line[4:]).decode() for line in lines if line.startswith("ARG=")]
        self.environment = dict(bytes.fromhex(line[4:]).decode().split("=", 1)
                                for line in lines if line.startswith("ENV="))


class Link:
    """How one replay reaches its program: the commands that connect gdb to
    where the program runs (none for a local one), and where its report is."""

    def __init__(self, cli=(), mi=(), log=None):
        self.cli, self.mi, self.log = list(cli), list(mi), log

    def text(self, gdb_output):
        return gdb_output if self.log is None else text_of(self.log)

    def report(self, gdb_output):
        return Report(self.text(gdb_output))


class LinuxTarget:
    name = "Linux"
    gdb = "gdb"
    arguments = ARGUMENTS
    environment_checked = True
    # gdb hands `set args` to a shell
    quoted = staticmethod(shell_quoted)

    def probes(self, probe, workdir):
        stripped = os.path.join(workdir, "recipe_probe-stripped")
        subprocess.run(["strip", "-o", stripped, probe], check=True, timeout=TIMEOUT)
        if "no symbols" not in output_of(["nm", stripped]):
            raise Failure("the stripped copy still has a symbol table")
        exported = output_of(["nm", "-D", "--defined-only", stripped]).split()
        if exported[-2:] != ["B", "debugger_notification_level"] or len(exported) != 3:
            raise Failure(f"the probe must export the byte alone, it exports: {exported}")
        if " main" in output_of(["nm", "-D", stripped]):
            raise Failure("the stripped probe still names main")
        return {"with symbols": probe, "stripped": stripped}

    @contextlib.contextmanager
    def started(self, probe):
        yield Link()


class WindowsTarget:
    """MinGW's gdb for the probe's platform, and gdbserver.exe under Wine (the
    caller provides the prefix and the display)."""

    arguments = WINDOWS_ARGUMENTS
    environment_checked = False

    @staticmethod
    def quoted(text):
        """As gdb splits `set args` for a remote target (libiberty's buildargv:
        a backslash escapes any character, inside quotes too)."""
        return "".join("\\" + c if c in " \t\n'\"\\" else c for c in text) or "''"

    def __init__(self, probe):
        with open(probe, "rb") as f:
            head = f.read(4096)
        pe = int.from_bytes(head[0x3c:0x40], "little")
        self.bits = 64 if head[pe + 24:pe + 26] == b"\x0b\x02" else 32
        triplet, folder = ("x86_64-w64-mingw32", "win64") if self.bits == 64 else ("i686-w64-mingw32", "win32")
        self.name = f"Windows, {self.bits}-bit"
        self.gdb = f"{triplet}-gdb"
        self.gdbserver = f"/usr/share/{folder}/gdbserver.exe"
        self.workdir = None

    def probes(self, probe, workdir):
        self.workdir = workdir
        stripped = probe[:-len(".exe")] + "-stripped.exe"
        exports = output_of([self.gdb.replace("-gdb", "-objdump"), "-p", stripped])
        if "debugger_notification_level" not in exports or "no symbols" not in output_of(
                [self.gdb.replace("-gdb", "-nm"), stripped]):
            raise Failure(f"{stripped} must export the byte and have no symbol table")
        return {"with symbols": probe, "stripped": stripped}

    @staticmethod
    def windows_path(path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    @contextlib.contextmanager
    def started(self, probe):
        with socket.socket() as free:
            free.bind(("127.0.0.1", 0))
            port = free.getsockname()[1]
        handle, log = tempfile.mkstemp(prefix="gdbserver-", suffix=".log", dir=self.workdir)
        with os.fdopen(handle, "w") as out:
            server = subprocess.Popen(["wine", self.gdbserver, "--multi", f"localhost:{port}"],
                                      stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        try:
            deadline = time.monotonic() + TIMEOUT
            while "Listening on port" not in text_of(log):
                if server.poll() is not None or time.monotonic() > deadline:
                    raise Failure(f"gdbserver.exe did not listen: {text_of(log)}")
                time.sleep(0.05)
            exe = self.windows_path(probe)
            yield Link(cli=["-ex", f"target extended-remote localhost:{port}", "-ex", f"set remote exec-file {exe}"],
                       mi=[f"-target-select extended-remote localhost:{port}",
                           f'-gdb-set remote exec-file {exe.replace(chr(92), chr(92) * 2)}'],
                       log=log)
        finally:
            server.kill()
            server.wait()


def text_of(path):
    """What a file holds so far; nothing while it does not exist."""
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def output_of(command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT)
    return result.stdout + result.stderr


class Recipes:
    def __init__(self, target, probe, ide_dir, profile_commands, workdir):
        self.target = target
        self.gdb = target.gdb
        self.arguments = target.arguments
        self.ide_dir, self.workdir, self.profile_commands = ide_dir, workdir, profile_commands
        self.home = os.path.join(workdir, "home")
        self.project = os.path.join(workdir, "project")
        os.makedirs(self.home)
        os.makedirs(self.project)
        self.probes = target.probes(probe, workdir)
        profile = os.path.join(workdir, "profile.env")
        with open(profile, "w", encoding="utf-8", newline="") as f:
            f.write("".join(PROFILE_LINES))
        self.profile_gdb = os.path.join(workdir, "profile.gdb")
        self.profile_lldb = os.path.join(workdir, "profile.lldb")
        subprocess.run([profile_commands, profile, self.profile_gdb, self.profile_lldb], check=True,
                       timeout=TIMEOUT)
        self.hook_gdb = os.path.join(ide_dir, "ide-hook.gdb")
        self.hook_lldb = os.path.join(ide_dir, "ide-hook.lldb")
        # The caller: a small environment (the report fits one pipe write),
        # with a value of its own for a name the profile sets.
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "PWD": self.project,
            "SHELL": "/bin/bash",
            "SHLVL": "1",
            "LC_ALL": "C.UTF-8",
            "CALLER_VARIABLE": "kept  as it is; $x",
            "BDS": "the caller's own",
        }

    # --- checks ---------------------------------------------------------------

    def expect(self, label, report, from_ide, allowed_extra=frozenset(), front_end_sets=frozenset()):
        label = f"{self.target.name}: {label}"
        level = "1" if from_ide else "0"
        if (report.level_at_start, report.level_in_main) != (level, level):
            raise Failure(f"[{label}] level {report.level_at_start} at the program's first constructor and "
                          f"{report.level_in_main} in main, expected {level} in both")
        if report.arguments != self.arguments:
            raise Failure(f"[{label}] arguments arrived as {report.arguments!r}, given {self.arguments!r}")
        if not self.target.environment_checked:
            print(f"[{label}] level set: {from_ide}; arguments exact", flush=True)
            return
        expected = dict(self.env, **PROFILE) if from_ide else dict(self.env)
        expected = {k: v for k, v in expected.items() if k not in front_end_sets}
        seen = {k: v for k, v in report.environment.items()
                if not (k in allowed_extra and k not in expected) and k not in front_end_sets}
        if seen != expected:
            missing = {k: v for k, v in expected.items() if seen.get(k) != v}
            extra = {k: v for k, v in seen.items() if k not in expected}
            raise Failure(f"[{label}] environment differs: expected but not as given {missing}, "
                          f"added {extra}")
        print(f"[{label}] level set: {from_ide}; arguments and environment exact", flush=True)

    def run_output(self, command, cwd=None, expect_status=0):
        print("$ " + " ".join(shell_quoted(c) if " " in c or not c else c for c in command), flush=True)
        result = subprocess.run(command, env=self.env, cwd=cwd or self.project, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=TIMEOUT)
        if result.returncode != expect_status:
            raise Failure(f"status {result.returncode}; stderr: {result.stderr[-2000:]}")
        return result.stdout

    def run(self, command, cwd=None, expect_status=0):
        return Report(self.run_output(command, cwd, expect_status))

    def each_probe(self, replay):
        for kind, probe in self.probes.items():
            replay(kind, probe)

    def each_gdb_probe(self, replay):
        """replay(kind, probe, link) for each probe, with its program reached as the target reaches it."""
        for kind, probe in self.probes.items():
            with self.target.started(probe) as link:
                replay(kind, probe, link)

    def quoted_arguments(self):
        return " ".join(self.target.quoted(a) for a in self.arguments)

    # --- gdb ------------------------------------------------------------------

    def gdb_batch(self):
        """ide.gdb in batch mode, the program and its arguments on gdb's command line."""
        def replay(kind, probe, link):
            output = self.run_output([self.gdb, "-q", "-nx", "-batch", "-x", self.profile_gdb, *link.cli,
                                      "-x", os.path.join(self.ide_dir, "ide.gdb"), "--args", probe] + self.arguments,
                                     expect_status=len(self.arguments))
            self.expect(f"ide.gdb, {kind}", link.report(output), True)
        self.each_gdb_probe(replay)

    def gdb_program_given(self):
        """An IDE's gdb with the program on its command line, the files sourced, then `run`."""
        def replay(kind, probe, link):
            output = self.run_output([self.gdb, "-q", "-batch", "-x", self.hook_gdb, "-x", self.profile_gdb,
                                      *link.cli, "-ex", "run", "--args", probe] + self.arguments)
            self.expect(f"gdb --args, {kind}", link.report(output), True, GDB_OWN)
        self.each_gdb_probe(replay)

    def gdb_program_later(self):
        """gdb started without a program: the files first, then `file`, `set args`, `run`."""
        def replay(kind, probe, link):
            output = self.run_output([self.gdb, "-q", "-batch", "-x", self.hook_gdb, "-x", self.profile_gdb,
                                      "-ex", f"file {probe}", "-ex", f"set args {self.quoted_arguments()}",
                                      *link.cli, "-ex", "run"])
            self.expect(f"gdb, file given later, {kind}", link.report(output), True, GDB_OWN)
        self.each_gdb_probe(replay)

    def any_front_end(self):
        """Any gdb front end: the files in ~/.gdbinit (read before the program
        is loaded, whatever starts gdb), or given with -iex before anything else."""
        def replay(kind, probe, link):
            home_init = os.path.join(self.home, ".gdbinit")
            with open(home_init, "w") as f:
                f.write(f"source {self.hook_gdb}\nsource {self.profile_gdb}\n")
            try:
                output = self.run_output([self.gdb, "-q", "-batch", *link.cli, "-ex", "run", "--args", probe]
                                         + self.arguments)
            finally:
                os.unlink(home_init)
            self.expect(f"~/.gdbinit, {kind}", link.report(output), True, GDB_OWN)
        self.each_gdb_probe(replay)

        def replay_iex(kind, probe, link):
            output = self.run_output([self.gdb, "-q", "-nx", "-batch", "-iex", f"source {self.hook_gdb}",
                                      "-iex", f"source {self.profile_gdb}", *link.cli, "-ex", "run",
                                      "--args", probe] + self.arguments)
            self.expect(f"-iex, {kind}", link.report(output), True, GDB_OWN)
        self.each_gdb_probe(replay_iex)

    def breakpoints_deleted(self):
        """The user deletes all breakpoints before the run (gdb's `delete`, and an
        MI front end's Delete All, which deletes what -break-list shows): the
        level is still set, and no breakpoint list shows the hook."""
        def replay(kind, probe, link):
            output = self.run_output([self.gdb, "-q", "-batch", "-x", self.hook_gdb, "-x", self.profile_gdb,
                                      "-ex", f"file {probe}", "-ex", f"set args {self.quoted_arguments()}",
                                      "-ex", "info breakpoints", "-ex", "delete", *link.cli, "-ex", "run"])
            if "No breakpoints or watchpoints." not in output:
                raise Failure(f"[{kind}] the hook shows in the breakpoint list:\n{output[:2000]}")
            self.expect(f"gdb, all breakpoints deleted, {kind}", link.report(output), True, GDB_OWN)
        self.each_gdb_probe(replay)
        setup = self._sourced_over_mi()
        self.each_gdb_probe(lambda kind, probe, link: self._mi(
            f"Qt Creator, Delete All Breakpoints, {kind}", [self.gdb, "-i", "mi", "-n"], setup, probe, link, False,
            delete_all=True))

    def without_python(self):
        """A gdb without Python takes the hook's other branch: a breakpoint that
        sets the level without a stop, and a line saying it must be kept."""
        fallback = os.path.join(self.workdir, "ide-hook-without-python.gdb")
        with open(self.hook_gdb) as f:
            text = f.read()
        if "if $_isvoid($_streq)" not in text:
            raise Failure("the hook no longer tells a gdb without Python by $_streq")
        with open(fallback, "w") as f:
            f.write(text.replace("if $_isvoid($_streq)", "if 1", 1))

        def replay(kind, probe, link):
            output = self.run_output([self.gdb, "-q", "-batch", "-x", fallback, "-x", self.profile_gdb,
                                      "-ex", "info breakpoints", "-ex", "run", "--args", probe] + self.arguments)
            if "has no Python" not in output or "__libc_start_main" not in output:
                raise Failure(f"[{kind}] the breakpoint is not announced and listed:\n{output[:2000]}")
            self.expect(f"gdb without Python, {kind}", link.report(output), True, GDB_OWN)
        self.each_gdb_probe(replay)

    def _sourced_over_mi(self):
        """The hook and the profile as an MI front end's startup commands source them."""
        return [f'-interpreter-exec console "source {path}"' for path in (self.hook_gdb, self.profile_gdb)]

    def _mi(self, label, command, setup, probe, link, vscode, cwd=None, delete_all=False):
        session = MiSession(command, self.env, cwd or self.project)
        try:
            session.command("-gdb-set mi-async on")
            for line in setup:
                session.command(line)
            if vscode:
                session.command('-interpreter-exec console "set pagination off"')
                session.command(f"-environment-cd {self.project}")
            for line in link.mi:
                session.command(line, expect="^")
            session.command(f"-file-exec-and-symbols {probe}")
            if vscode:
                session.command('-interpreter-exec console "show architecture"')
            session.command("-exec-arguments " + self.quoted_arguments())
            if delete_all:
                listed = session.command("-break-list")
                numbers = [part.split('"', 1)[0] for part in listed.split('bkpt={number="')[1:]]
                if numbers:
                    raise Failure(f"[{label}] -break-list shows breakpoints the user never set: {listed}")
                session.command('-interpreter-exec console "delete"')
            main_breakpoint = None
            if vscode:
                # The C/C++ extension's own entry breakpoint; it fails where
                # there is no main symbol, and the extension goes on.
                result = session.command("-break-insert main", allow_error=True)
                if result.startswith("^done"):
                    main_breakpoint = result.split('number="', 1)[1].split('"', 1)[0]
            session.command("-exec-run", expect="^running")
            while True:
                stop = session.next_stop()
                if 'reason="exited' in stop:
                    break
                if main_breakpoint and f'bkptno="{main_breakpoint}"' in stop:
                    session.command(f"-break-delete {main_breakpoint}")
                    session.command("-exec-continue", expect="^running")
                    continue
                raise Failure(f"[{label}] the program stopped where no IDE asked it to: {stop}")
            report = link.report(session.program_output())
            if session.breakpoint_notices():
                raise Failure(f"[{label}] the front end was told of breakpoints: {session.breakpoint_notices()}")
        finally:
            session.close()
        self.expect(label, report, bool(setup) or cwd is not None, GDB_OWN)

    def vscode_cppdbg(self):
        """VS Code's C/C++ extension: setupCommands, then -file-exec-and-symbols, then -exec-run."""
        setup = self._sourced_over_mi()
        self.each_gdb_probe(lambda kind, probe, link: self._mi(
            f"VS Code cppdbg, {kind}", [self.gdb, "--interpreter=mi"], setup, probe, link, True))

    def qt_creator(self):
        """Qt Creator: gdb in MI mode without init files, its additional startup commands, then the file."""
        setup = self._sourced_over_mi()
        self.each_gdb_probe(lambda kind, probe, link: self._mi(
            f"Qt Creator, {kind}", [self.gdb, "-i", "mi", "-n"], setup, probe, link, False))

    def clion(self):
        """CLion: the project's .gdbinit, allowed by ~/.gdbinit, gdb started without a program."""
        with open(os.path.join(self.project, ".gdbinit"), "w") as f:
            f.write(f"source {self.hook_gdb}\nsource {self.profile_gdb}\n")
        with open(os.path.join(self.home, ".gdbinit"), "w") as f:
            f.write(f"add-auto-load-safe-path {self.project}\n")
        try:
            self.each_gdb_probe(lambda kind, probe, link: self._mi(
                f"CLion, {kind}", [self.gdb, "--interpreter=mi2"], [], probe, link, False, cwd=self.project))
        finally:
            os.unlink(os.path.join(self.project, ".gdbinit"))
            os.unlink(os.path.join(self.home, ".gdbinit"))

    # --- front ends that show the program in a terminal of their own --------

    def _in_terminal(self, label, command, keys_when, report, timeout=TIMEOUT):
        """Runs command in a private tmux (a terminal for a front end that needs
        one); when keys_when is on its screen, types the keys. Returns the
        report the probe wrote and what the terminal showed."""
        # A server of its own each time: one just told to end may still hold the last one's name.
        self.terminals = getattr(self, "terminals", 0) + 1
        socket_name = f"recipes-{os.getpid()}-{self.terminals}"
        tmux = ["tmux", "-L", socket_name, "-f", "/dev/null"]
        env = dict(self.env, RECIPE_PROBE_REPORT=report)
        subprocess.run(tmux + ["new-session", "-d", "-x", "200", "-y", "50", "-c", self.project,
                               "env", *[f"{k}={v}" for k, v in env.items()], *command],
                       env=env, check=True, timeout=TIMEOUT)
        screen = ""
        try:
            deadline = time.monotonic() + timeout
            pending = list(keys_when)
            while "END" not in text_of(report):
                if time.monotonic() > deadline:
                    raise Failure(f"[{label}] the program gave no report; the terminal shows:\n{screen}")
                screen = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, text=True,
                                        timeout=TIMEOUT).stdout
                if pending and pending[0][0] in screen:
                    subprocess.run(tmux + ["send-keys", *pending[0][1]], check=True, timeout=TIMEOUT)
                    pending.pop(0)
                time.sleep(0.2)
            screen = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, text=True,
                                    timeout=TIMEOUT).stdout
        finally:
            subprocess.run(tmux + ["kill-server"], capture_output=True, timeout=TIMEOUT)
        return Report(text_of(report)), screen

    def vim_termdebug(self):
        """Vim's termdebug: gdb named with the files in g:termdebugger, the
        program and its arguments (quoted for the shell gdb starts it with)
        given to :TermdebugCommand!, which runs it at once. (`:Run ARGS` sends
        the arguments and then drops the run, the program being taken as
        running after the first command.)"""
        def replay(kind, probe):
            script = os.path.join(self.workdir, "termdebug.vim")
            with open(script, "w") as f:
                f.write("packadd termdebug\n"
                        f"let g:termdebugger = ['gdb', '-x', '{self.hook_gdb}', '-x', '{self.profile_gdb}']\n"
                        f"TermdebugCommand! {probe} {self.quoted_arguments()}\n")
            report, _ = self._in_terminal(f"Vim termdebug, {kind}", ["vim", "-N", "-u", "NONE", "-i", "NONE",
                                                                     "-S", script], [],
                                          os.path.join(self.workdir, f"report-vim-{kind}"))
            self.expect(f"Vim termdebug, {kind}", report, True, FRONT_END_OWN)
        self.each_probe(replay)

    def emacs_gdb(self):
        """Emacs' M-x gdb: the files as --command=FILE (Emacs takes the first
        word that is not an option as the program, so `-x FILE` would make
        the hook the program), then `run` typed in the gud buffer. Emacs is
        told of no breakpoint, so it visits no source file for one (and
        reports no error on that file's mode)."""
        def lisp(text):
            return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'

        def replay(kind, probe):
            messages = os.path.join(self.workdir, f"messages-{kind}")
            line = " ".join(["gdb", "-i=mi", f"--command={self.hook_gdb}", f"--command={self.profile_gdb}",
                             "--args", probe] + [lisp(a) for a in self.arguments])
            script = os.path.join(self.workdir, "gdb.el")

            def write(start, path):
                # Renamed into place: the test may read while Emacs writes again.
                return (f"(write-region {start} nil {lisp(path + '.part')} nil 'silent) "
                        f"(rename-file {lisp(path + '.part')} {lisp(path)} t)")
            count = '(format "%d" (length gdb-breakpoints-list))'
            with open(script, "w") as f:
                f.write(f"(run-at-time 0.2 0.2 (lambda () (with-current-buffer \"*Messages*\" "
                        f"{write('nil', messages)}) {write(count, messages + '.breakpoints')}))\n"
                        f"(gdb {lisp(line)})\n")
            report, screen = self._in_terminal(
                f"Emacs M-x gdb, {kind}", ["emacs", "-nw", "-Q", "-l", script],
                [("(gdb)", ["run", "Enter"])], os.path.join(self.workdir, f"report-emacs-{kind}"))
            time.sleep(0.5)
            with open(messages) as f:
                said = f.read()
            if "error" in said.lower():
                raise Failure(f"[Emacs M-x gdb, {kind}] Emacs reported an error:\n{said}")
            with open(messages + ".breakpoints") as f:
                listed = f.read()
            if listed != "0":
                raise Failure(f"[Emacs M-x gdb, {kind}] Emacs lists {listed} breakpoints the user never set")
            # Emacs starts gdb in the program's folder, PWD saying so.
            if report.environment.get("PWD") != os.path.dirname(probe):
                raise Failure(f"[Emacs M-x gdb, {kind}] PWD is {report.environment.get('PWD')!r}")
            self.expect(f"Emacs M-x gdb, {kind}", report, True, FRONT_END_OWN, {"PWD"})
        self.each_probe(replay)

    # --- lldb -----------------------------------------------------------------

    def _launch_line(self):
        return "process launch -- " + " ".join(lldb_quoted(a) for a in self.arguments)

    def lldb_batch(self):
        """ide.lldb in batch mode, the arguments on the launch line."""
        def replay(kind, probe):
            report = self.run(["lldb", "-b", "-s", self.profile_lldb, "-s", os.path.join(self.ide_dir, "ide.lldb"),
                               "-o", self._launch_line(), probe])
            self.expect(f"ide.lldb, {kind}", report, True)
        self.each_probe(replay)

    def lldb_before_target(self):
        """The hook and the profile sourced before the target exists (lldb's init commands)."""
        def replay(kind, probe):
            report = self.run(["lldb", "-b", "-s", self.hook_lldb, "-s", self.profile_lldb,
                               "-o", f"target create {lldb_quoted(probe)}", "-o", self._launch_line()])
            self.expect(f"lldb, hook before the target, {kind}", report, True)
        self.each_probe(replay)

    def lldb_after_target(self):
        """The target first, then the hook and the profile (lldb's pre-run commands)."""
        def replay(kind, probe):
            report = self.run(["lldb", "-b", "-o", f"target create {lldb_quoted(probe)}", "-s", self.hook_lldb,
                               "-s", self.profile_lldb, "-o", self._launch_line()])
            self.expect(f"lldb, hook after the target, {kind}", report, True)
        self.each_probe(replay)

    def lldb_vscode(self):
        """VS Code with lldb-vscode: initialize, launch with the files in initCommands, configurationDone."""
        init = [f"command source {lldb_quoted(self.hook_lldb)}", f"command source {lldb_quoted(self.profile_lldb)}"]
        self.each_probe(lambda kind, probe: self.expect(
            f"lldb-vscode, {kind}", self._dap(probe, init), True))

    def _dap(self, probe, init_commands):
        session = DapSession([lldb_vscode()], self.env, self.project)
        try:
            session.request("initialize", {"clientID": "vscode", "adapterID": "lldb-vscode", "linesStartAt1": True,
                                           "columnsStartAt1": True, "pathFormat": "path"})
            launch = {"program": probe, "args": self.arguments, "cwd": self.project}
            if init_commands:
                launch["initCommands"] = init_commands
            session.request("launch", launch, wait=False)
            session.wait_event("initialized")
            session.request("configurationDone", {})
            session.wait_event("exited")
            return Report(session.program_output())
        finally:
            session.close()

    # --- without our files -----------------------------------------------------

    def plain_debuggers(self):
        """gdb and the MI session of VS Code without our files: a direct run."""
        def replay(kind, probe, link):
            output = self.run_output([self.gdb, "-q", "-batch", *link.cli, "-ex", "run", "--args", probe]
                                     + self.arguments)
            self.expect(f"plain gdb, {kind}", link.report(output), False, GDB_OWN)
        self.each_gdb_probe(replay)
        self.each_gdb_probe(lambda kind, probe, link: self._mi(
            f"plain VS Code cppdbg, {kind}", [self.gdb, "--interpreter=mi"], [], probe, link, True))

    def plain_lldb(self):
        """lldb and lldb-vscode without our files: a direct run."""
        def replay(kind, probe):
            report = self.run(["lldb", "-b", "-o", f"target create {lldb_quoted(probe)}", "-o", self._launch_line()])
            self.expect(f"plain lldb, {kind}", report, False)
            self.expect(f"plain lldb-vscode, {kind}", self._dap(probe, []), False)
        self.each_probe(replay)

    def second_run(self):
        """A second run in the same gdb session (an IDE's restart) is set up alike."""
        def replay(kind, probe, link):
            output = self.run_output([self.gdb, "-q", "-batch", "-x", self.hook_gdb, "-x", self.profile_gdb,
                                      "-ex", f"file {probe}", "-ex", f"set args {self.quoted_arguments()}",
                                      *link.cli, "-ex", "run", "-ex", "run"])
            runs = link.text(output).split("END\n")[:-1]
            if len(runs) != 2:
                raise Failure(f"[{kind}] expected two runs, saw {len(runs)}")
            for number, text in enumerate(runs, 1):
                self.expect(f"gdb, run {number}, {kind}", Report(text + "END\n"), True, GDB_OWN)
        self.each_gdb_probe(replay)

    def lldb_second_run(self):
        """A second launch in the same lldb session is set up alike."""
        def replay(kind, probe):
            result = self.run_output(["lldb", "-b", "-s", self.hook_lldb, "-s", self.profile_lldb,
                                      "-o", f"target create {lldb_quoted(probe)}", "-o", self._launch_line(),
                                      "-o", self._launch_line()])
            for number, text in enumerate(result.split("END\n")[:-1], 1):
                self.expect(f"lldb, launch {number}, {kind}", Report(text + "END\n"), True)
            if result.count("END\n") != 2:
                raise Failure(f"[{kind}] expected two runs, saw {result.count('END')}")
        self.each_probe(replay)

    def profile_refused(self):
        """A value both debuggers would change is refused, naming the profile's line."""
        tool = self.profile_commands
        for label, line in (("leading blank", "BDS= x\n"), ("trailing blank", "BDS=x \n"),
                            ("not NAME=VALUE", "export BDS=x\n")):
            bad = os.path.join(self.workdir, "bad.env")
            with open(bad, "w") as f:
                f.write("Platform=Win32\n" + line)
            result = subprocess.run([tool, bad, bad + ".gdb", bad + ".lldb"], capture_output=True, text=True,
                                    timeout=TIMEOUT)
            print(f"[{label}] status {result.returncode}: {result.stderr.strip()}")
            if result.returncode == 0 or f"{bad}:2:" not in result.stderr:
                raise Failure(f"[{label}] not refused with the file and line named")


def lldb_vscode():
    for name in ("lldb-vscode", "lldb-vscode-14"):
        found = shutil.which(name)
        if found:
            return found
    raise Failure("lldb-vscode is not installed (Debian's lldb package brings lldb-vscode-14)")


def read_some(process, deadline, name, context):
    """What the debugger has written to its stdout next, before the deadline."""
    left = deadline - time.monotonic()
    if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
        raise Failure(f"{name} gave no answer in time; {context}")
    chunk = os.read(process.stdout.fileno(), 65536)
    if not chunk:
        raise Failure(f"{name} ended; {context}")
    return chunk


class MiSession:
    """gdb in MI mode on pipes: numbered commands, their results, stop records."""

    def __init__(self, command, env, cwd):
        print("$ " + " ".join(command) + f"   (in {cwd})", flush=True)
        self.process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.buffer = b""
        self.records = []
        self.others = []
        self.token = 0

    def _line(self, deadline):
        while b"\n" not in self.buffer:
            self.buffer += read_some(self.process, deadline, "gdb", f"last records: {self.records[-5:]}")
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace").rstrip("\r")

    def _classify(self, line):
        if line[:1] in ("^", "*", "=", "~", "&", "@") or line[:1].isdigit() or line.startswith("(gdb)"):
            self.records.append(line)
        else:
            self.others.append(line)  # the program's own output, on gdb's stdout

    def command(self, text, expect="^done", allow_error=False):
        self.token += 1
        print(f"-> {self.token}{text}", flush=True)
        self.process.stdin.write(f"{self.token}{text}\n".encode())
        self.process.stdin.flush()
        deadline = time.monotonic() + TIMEOUT
        prefix = str(self.token) + "^"
        while True:
            line = self._line(deadline)
            self._classify(line)
            if line.startswith(prefix):
                result = line[len(str(self.token)):]
                print(f"<- {result[:200]}", flush=True)
                if result.startswith(expect) or (allow_error and result.startswith("^error")):
                    return result
                raise Failure(f"{text}: {result}")

    def next_stop(self):
        deadline = time.monotonic() + TIMEOUT
        while True:
            line = self._line(deadline)
            self._classify(line)
            if line.startswith("*stopped"):
                print(f"<- {line[:300]}", flush=True)
                return line

    def program_output(self):
        return "\n".join(self.others) + "\n"

    def breakpoint_notices(self):
        """Breakpoints gdb told the front end of without being asked: a front end lists them."""
        return [record for record in self.records if record.startswith("=breakpoint-created")]

    def close(self):
        try:
            self.process.stdin.write(b"-gdb-exit\n")
            self.process.stdin.flush()
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


class DapSession:
    """A Debug Adapter Protocol client on the adapter's stdin and stdout."""

    def __init__(self, command, env, cwd):
        print("$ " + " ".join(command), flush=True)
        self.process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.buffer = b""
        self.seq = 0
        self.output = []
        self.events = []

    def _send(self, message):
        self.seq += 1
        message = dict(message, seq=self.seq)
        body = json.dumps(message).encode()
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()
        return self.seq

    def _read(self, deadline):
        while True:
            header_end = self.buffer.find(b"\r\n\r\n")
            if header_end >= 0:
                headers = self.buffer[:header_end].decode()
                length = int(next(h.split(":", 1)[1] for h in headers.split("\r\n")
                                  if h.lower().startswith("content-length")))
                if len(self.buffer) >= header_end + 4 + length:
                    body = self.buffer[header_end + 4:header_end + 4 + length]
                    self.buffer = self.buffer[header_end + 4 + length:]
                    message = json.loads(body)
                    if message.get("type") == "event":
                        self.events.append(message["event"])
                        if message["event"] == "output" and message["body"].get("category") == "stdout":
                            self.output.append(message["body"]["output"])
                    return message
            self.buffer += read_some(self.process, deadline, "lldb-vscode", f"events so far: {self.events}")

    def request(self, command, arguments, wait=True):
        print(f"-> {command}", flush=True)
        seq = self._send({"type": "request", "command": command, "arguments": arguments})
        if not wait:
            return None
        deadline = time.monotonic() + TIMEOUT
        while True:
            message = self._read(deadline)
            if message.get("type") == "response" and message.get("request_seq") == seq:
                if not message.get("success"):
                    raise Failure(f"{command} failed: {message.get('message')}")
                return message

    def wait_event(self, name):
        deadline = time.monotonic() + TIMEOUT
        if name in self.events:
            return
        while True:
            message = self._read(deadline)
            if message.get("type") == "event" and message["event"] == name:
                print(f"<- event {name}", flush=True)
                return
            if message.get("type") == "event" and message["event"] == "stopped":
                raise Failure(f"the program stopped where no IDE asked it to: {message['body']}")
            if message.get("type") == "response" and not message.get("success"):
                raise Failure(f"{message.get('command')} failed: {message.get('message')}")

    def program_output(self):
        # Output events may still follow the exit; take what comes within a moment.
        deadline = time.monotonic() + 5
        while "END\n" not in "".join(self.output) and time.monotonic() < deadline:
            try:
                self._read(deadline)
            except Failure:
                break
        return "".join(self.output)

    def close(self):
        try:
            self._send({"type": "request", "command": "disconnect", "arguments": {"terminateDebuggee": True}})
            self.process.stdin.close()
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


RECIPES = [name for name in vars(Recipes) if not name.startswith("_") and
           name not in ("expect", "run", "run_output", "each_probe", "each_gdb_probe", "quoted_arguments")]
# What a gdb on Windows replays: its recipes, not lldb's; the fallback's
# breakpoint is for Linux programs only.
WINDOWS_RECIPES = ["gdb_batch", "gdb_program_given", "gdb_program_later", "vscode_cppdbg", "qt_creator", "clion",
                   "any_front_end", "breakpoints_deleted", "second_run", "plain_debuggers"]


def pytest_generate_tests(metafunc):
    """The recipes a gdb on Windows replays, with --windows; all of them otherwise."""
    if "recipe" in metafunc.fixturenames:
        metafunc.parametrize("recipe", WINDOWS_RECIPES if metafunc.config.getoption("windows") else RECIPES)


@pytest.fixture(scope="module")
def target(pytestconfig):
    probe = harness.required_path(pytestconfig, "probe")
    return WindowsTarget(probe) if pytestconfig.getoption("windows") else LinuxTarget()


def test_recipe(recipe, target, pytestconfig):
    path = functools.partial(harness.required_path, pytestconfig)
    workdir = tempfile.mkdtemp(prefix="idelaunch-recipes-")
    try:
        recipes = Recipes(target, path("probe"), path("ide_dir"), path("profile_commands"), workdir)
        getattr(recipes, recipe)()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    """The command line the Windows tests run: pytest on the recipes named (with --windows, all it replays
    when none is), a PASS or FAIL line each."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--ide-dir", required=True, help="ide/ in the sources: the gdb and lldb files")
    parser.add_argument("--profile-commands", required=True, help="the built profile_commands tool")
    parser.add_argument("--windows", action="store_true", help="the probe is a Windows program: see above")
    parser.add_argument("recipes", nargs="*", choices=RECIPES + [[]])
    args = parser.parse_args()
    if not args.recipes and not args.windows:
        parser.error("name a recipe")
    target = WindowsTarget(os.path.abspath(args.probe)) if args.windows else LinuxTarget()
    options = [f"--probe={args.probe}", f"--ide-dir={args.ide_dir}", f"--profile-commands={args.profile_commands}"]
    options += ["--windows"] if args.windows else []
    return harness.run_module(__file__, "test_recipe", args.recipes, options,
                              [harness.PassFailLines(f"{target.name}: ")])


if __name__ == "__main__":
    sys.exit(main())
