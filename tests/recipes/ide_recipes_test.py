#!/usr/bin/python3
"""Replays the README's IDE recipes with the real gdb, lldb and lldb-vscode:
the commands each IDE sends, in the order it sends them, against recipe_probe
with and without symbols. Each recipe must set the level before the
program's own code and pass the arguments and the environment (the caller's,
with the profile laid over it) exactly; a debugger started without our files
must leave the level at 0.

usage: ide_recipes_test.py --probe PATH --ide-dir DIR --profile-commands PATH RECIPE
"""

import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60
ARGUMENTS = ["a b", "", "q'x", "*", "$HOME", "back\\slash"]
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


class Failure(Exception):
    pass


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


class Recipes:
    def __init__(self, probe, ide_dir, profile_commands, workdir):
        self.ide_dir, self.workdir, self.profile_commands = ide_dir, workdir, profile_commands
        self.home = os.path.join(workdir, "home")
        self.project = os.path.join(workdir, "project")
        os.makedirs(self.home)
        os.makedirs(self.project)
        self.probes = self._probes(probe)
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

    def _probes(self, probe):
        stripped = os.path.join(self.workdir, "recipe_probe-stripped")
        subprocess.run(["strip", "-o", stripped, probe], check=True, timeout=TIMEOUT)
        if "no symbols" not in self._output(["nm", stripped]):
            raise Failure("the stripped copy still has a symbol table")
        exported = self._output(["nm", "-D", "--defined-only", stripped]).split()
        if exported[-2:] != ["B", "debugger_notification_level"] or len(exported) != 3:
            raise Failure(f"the probe must export the byte alone, it exports: {exported}")
        if " main" in self._output(["nm", "-D", stripped]):
            raise Failure("the stripped probe still names main")
        return {"with symbols": probe, "stripped": stripped}

    @staticmethod
    def _output(command):
        result = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT)
        return result.stdout + result.stderr

    # --- checks ---------------------------------------------------------------

    def expect(self, label, report, from_ide, allowed_extra=frozenset()):
        level = "1" if from_ide else "0"
        if (report.level_at_start, report.level_in_main) != (level, level):
            raise Failure(f"[{label}] level {report.level_at_start} at the program's first constructor and "
                          f"{report.level_in_main} in main, expected {level} in both")
        if report.arguments != ARGUMENTS:
            raise Failure(f"[{label}] arguments arrived as {report.arguments!r}, given {ARGUMENTS!r}")
        expected = dict(self.env, **PROFILE) if from_ide else dict(self.env)
        seen = {k: v for k, v in report.environment.items() if not (k in allowed_extra and k not in expected)}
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

    # --- gdb ------------------------------------------------------------------

    def gdb_batch(self):
        """ide.gdb in batch mode, the program and its arguments on gdb's command line."""
        def replay(kind, probe):
            report = self.run(["gdb", "-q", "-nx", "-batch", "-x", self.profile_gdb,
                               "-x", os.path.join(self.ide_dir, "ide.gdb"), "--args", probe] + ARGUMENTS,
                              expect_status=len(ARGUMENTS))
            self.expect(f"ide.gdb, {kind}", report, True)
        self.each_probe(replay)

    def gdb_program_given(self):
        """An IDE's gdb with the program on its command line, the files sourced, then `run`."""
        def replay(kind, probe):
            report = self.run(["gdb", "-q", "-batch", "-x", self.hook_gdb, "-x", self.profile_gdb, "-ex", "run",
                               "--args", probe] + ARGUMENTS)
            self.expect(f"gdb --args, {kind}", report, True, GDB_OWN)
        self.each_probe(replay)

    def gdb_program_later(self):
        """gdb started without a program: the files first, then `file`, `set args`, `run`."""
        def replay(kind, probe):
            args = " ".join(shell_quoted(a) for a in ARGUMENTS)
            report = self.run(["gdb", "-q", "-batch", "-x", self.hook_gdb, "-x", self.profile_gdb,
                               "-ex", f"file {probe}", "-ex", f"set args {args}", "-ex", "run"])
            self.expect(f"gdb, file given later, {kind}", report, True, GDB_OWN)
        self.each_probe(replay)

    def _mi(self, label, command, setup, probe, vscode, cwd=None):
        session = MiSession(command, self.env, cwd or self.project)
        try:
            session.command("-gdb-set mi-async on")
            for line in setup:
                session.command(line)
            if vscode:
                session.command('-interpreter-exec console "set pagination off"')
                session.command(f"-environment-cd {self.project}")
            session.command(f"-file-exec-and-symbols {probe}")
            if vscode:
                session.command('-interpreter-exec console "show architecture"')
            session.command("-exec-arguments " + " ".join(shell_quoted(a) for a in ARGUMENTS))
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
            report = Report(session.program_output())
        finally:
            session.close()
        self.expect(label, report, bool(setup) or cwd is not None, GDB_OWN)

    def vscode_cppdbg(self):
        """VS Code's C/C++ extension: setupCommands, then -file-exec-and-symbols, then -exec-run."""
        setup = [f'-interpreter-exec console "source {self.hook_gdb}"',
                 f'-interpreter-exec console "source {self.profile_gdb}"']
        self.each_probe(lambda kind, probe: self._mi(f"VS Code cppdbg, {kind}", ["gdb", "--interpreter=mi"],
                                                     setup, probe, True))

    def qt_creator(self):
        """Qt Creator: gdb in MI mode without init files, its additional startup commands, then the file."""
        setup = [f'-interpreter-exec console "source {self.hook_gdb}"',
                 f'-interpreter-exec console "source {self.profile_gdb}"']
        self.each_probe(lambda kind, probe: self._mi(f"Qt Creator, {kind}", ["gdb", "-i", "mi", "-n"],
                                                     setup, probe, False))

    def clion(self):
        """CLion: the project's .gdbinit, allowed by ~/.gdbinit, gdb started without a program."""
        with open(os.path.join(self.project, ".gdbinit"), "w") as f:
            f.write(f"source {self.hook_gdb}\nsource {self.profile_gdb}\n")
        with open(os.path.join(self.home, ".gdbinit"), "w") as f:
            f.write(f"add-auto-load-safe-path {self.project}\n")
        try:
            self.each_probe(lambda kind, probe: self._mi(f"CLion, {kind}", ["gdb", "--interpreter=mi2"], [],
                                                         probe, False, cwd=self.project))
        finally:
            os.unlink(os.path.join(self.project, ".gdbinit"))
            os.unlink(os.path.join(self.home, ".gdbinit"))

    # --- lldb -----------------------------------------------------------------

    def _launch_line(self):
        return "process launch -- " + " ".join(lldb_quoted(a) for a in ARGUMENTS)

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
            launch = {"program": probe, "args": ARGUMENTS, "cwd": self.project}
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
        """gdb, the MI session of VS Code, lldb and lldb-vscode without our files: a direct run."""
        def replay(kind, probe):
            report = self.run(["gdb", "-q", "-batch", "-ex", "run", "--args", probe] + ARGUMENTS)
            self.expect(f"plain gdb, {kind}", report, False, GDB_OWN)
            self._mi(f"plain VS Code cppdbg, {kind}", ["gdb", "--interpreter=mi"], [], probe, True)
            report = self.run(["lldb", "-b", "-o", f"target create {lldb_quoted(probe)}", "-o", self._launch_line()])
            self.expect(f"plain lldb, {kind}", report, False)
            self.expect(f"plain lldb-vscode, {kind}", self._dap(probe, []), False)
        self.each_probe(replay)

    def second_run(self):
        """A second run in the same debugger session (an IDE's restart) is set up alike."""
        def replay(kind, probe):
            args = " ".join(shell_quoted(a) for a in ARGUMENTS)
            result = self.run_output(["gdb", "-q", "-batch", "-x", self.hook_gdb, "-x", self.profile_gdb,
                                      "-ex", f"file {probe}", "-ex", f"set args {args}", "-ex", "run", "-ex", "run"])
            for number, text in enumerate(result.split("END\n")[:-1], 1):
                self.expect(f"gdb, run {number}, {kind}", Report(text + "END\n"), True, GDB_OWN)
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
           name not in ("expect", "run", "run_output", "each_probe")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--ide-dir", required=True, help="ide/ in the sources: the gdb and lldb files")
    parser.add_argument("--profile-commands", required=True, help="the built profile_commands tool")
    parser.add_argument("recipe", choices=RECIPES)
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix="idelaunch-recipes-")
    try:
        recipes = Recipes(os.path.abspath(args.probe), os.path.abspath(args.ide_dir),
                          os.path.abspath(args.profile_commands), workdir)
        getattr(recipes, args.recipe)()
    except (Failure, subprocess.SubprocessError) as error:
        print(f"FAILED: {error}")
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
