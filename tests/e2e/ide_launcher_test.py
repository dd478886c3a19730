#!/usr/bin/python3
"""Checks the IDE launcher (idelaunch-run, the ide/run that becomes it, and the
debugger command files) with launch_probe, which prints what it was started
with and exits with argv[1], or with "wait" stays until a signal ends it.

usage: ide_launcher_test.py --probe PATH --ide-dir DIR --launcher PATH CASE
"""

import argparse
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
PROFILE = {
    "BDS": r"C:\Program Files\IDE",
    "DELPHI": r"C:\Program Files\IDE",
    "BDSLIB": r"C:\Program Files\IDE\lib",
    "Platform": "Win32",
}
IDE_VARIABLES = ("BDS", "DELPHI", "BDSLIB", "Platform")


class Failure(Exception):
    pass


def caller_env(**extra):
    """The caller's environment without any IDE variables of its own."""
    env = {k: v for k, v in os.environ.items() if k not in IDE_VARIABLES}
    env.update(extra)
    return env


def run(command, env, timeout=60):
    print("$ " + " ".join(command), flush=True)
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=timeout)
    if result.stdout:
        print(result.stdout, end="" if result.stdout.endswith("\n") else "\n")
    if result.stderr:
        print("stderr: " + result.stderr, end="" if result.stderr.endswith("\n") else "\n")
    print(f"exit status {result.returncode}", flush=True)
    return result


def reported(result):
    """The NAME=VALUE lines launch_probe printed."""
    values = {}
    for line in result.stdout.splitlines():
        name, sep, value = line.partition("=")
        if sep and name in ("IsRunFromIde", "CALLER_VARIABLE") + IDE_VARIABLES:
            values[name] = value
    if "IsRunFromIde" not in values:
        raise Failure("launch_probe did not run (no IsRunFromIde line)")
    return values


def expect(values, expected):
    for name, value in expected.items():
        if values.get(name) != value:
            raise Failure(f"{name}={values.get(name)!r}, expected {value!r}")


def expect_status(result, status):
    if result.returncode != status:
        raise Failure(f"exit status {result.returncode}, expected {status}")


def hex_args(result):
    return [line[4:] for line in result.stdout.splitlines() if line.startswith("ARG=")]


def processes_in_group(pgid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[2]) == pgid:
                found.append(int(entry))
    return found


def as_a_shell_sees_it(status):
    """subprocess gives -N for a death by signal N; a shell gives 128 + N."""
    return 128 - status if status < 0 else status


class Waiting:
    """A command that starts launch_probe with "wait": it runs until a signal
    ends it. Started on a pseudo-terminal of its own, as from a terminal, or
    with pipes."""

    def __init__(self, command, env, terminal=False):
        print("$ " + " ".join(command), flush=True)
        self.output = b""
        if terminal:
            self.pid, self.master = pty.fork()
            if self.pid == 0:
                try:
                    os.execvpe(command[0], command, env)
                finally:
                    os._exit(127)
            self.process = None
        else:
            self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT)
            self.pid, self.master = self.process.pid, self.process.stdout.fileno()
        self._read_until(b"READY", 30)
        lines = [line.strip() for line in self.output.decode(errors="replace").splitlines()]
        pids = [int(line[4:]) for line in lines if line.startswith("PID=")]
        if not pids:
            raise Failure("launch_probe printed no PID line")
        self.program_pid = pids[-1]

    def _read_until(self, marker, timeout):
        deadline = time.monotonic() + timeout
        while marker not in self.output:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                self.kill()
                raise Failure(f"no {marker!r} within {timeout} s; output so far: {self.output!r}")
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.kill()
                raise Failure(f"ended before {marker!r}; output: {self.output!r}")
            self.output += chunk

    def status(self, path):
        with open(f"/proc/{self.program_pid}/{path}") as f:
            return f.read()

    def field(self, name):
        for line in self.status("status").splitlines():
            if line.startswith(name + ":"):
                return line.split(":", 1)[1].strip()
        raise Failure(f"no {name} in /proc/{self.program_pid}/status")

    def ctrl_c(self):
        os.write(self.master, b"\x03")

    def wait(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                if self.process is not None:
                    self.process.returncode = os.waitstatus_to_exitcode(status)
                    rest = self.process.stdout.read()
                    self.output += rest or b""
                else:
                    self._drain()
                print(self.output.decode(errors="replace"), end="")
                code = os.waitstatus_to_exitcode(status)
                print(f"exit status {code}", flush=True)
                return code
            time.sleep(0.02)
        self.kill()
        raise Failure(f"still running {timeout} s after the signal")

    def _drain(self):
        while select.select([self.master], [], [], 0)[0]:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk

    def kill(self):
        for pid in {self.pid, getattr(self, "program_pid", self.pid)}:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass


class Cases:
    def __init__(self, probe, ide_dir, launcher, workdir):
        self.probe, self.ide_dir, self.workdir = probe, ide_dir, workdir
        self.ide_run = launcher

    def env_file(self, name, lines):
        path = os.path.join(self.workdir, name)
        with open(path, "w", newline="", encoding="utf-8") as f:
            f.write("".join(lines))
        return path

    def direct(self):
        for status in (0, 3):
            result = run([self.probe, str(status)], caller_env(CALLER_VARIABLE="kept"))
            expect(reported(result), {"IsRunFromIde": "0", "CALLER_VARIABLE": "kept", "BDS": "<unset>"})
            expect_status(result, status)

    def stripped_probe(self):
        stripped = os.path.join(self.workdir, "probe-stripped")
        if os.path.exists(stripped):
            return stripped
        subprocess.run(["strip", "-o", stripped, self.probe], check=True)
        symbols = run(["nm", stripped], None)
        if "no symbols" not in symbols.stderr:
            raise Failure("the copy still has a symbol table; it is not stripped")
        dynamic = run(["nm", "-D", "--defined-only", stripped], None)
        if "debugger_notification_level" not in dynamic.stdout:
            raise Failure("debugger_notification_level is not in the dynamic symbol table")
        return stripped

    def stripped_through_ide_run(self):
        stripped = self.stripped_probe()
        # The profile is laid over the caller's own value of BDS.
        env = caller_env(CALLER_VARIABLE="kept", BDS="the caller's own")
        for status in (5, 0):
            result = run([self.ide_run, stripped, str(status)], env)
            expect(reported(result), dict(PROFILE, IsRunFromIde="1", CALLER_VARIABLE="kept"))
            expect_status(result, status)

    def plain_gdb(self):
        # A debugger that does not write the byte is not the IDE.
        result = run(["gdb", "-q", "-nx", "-batch", "-ex", "run", "--args", self.probe, "0"],
                     caller_env(CALLER_VARIABLE="kept"))
        expect(reported(result), {"IsRunFromIde": "0", "CALLER_VARIABLE": "kept"})

    def custom_env_file(self):
        path = self.env_file("custom.env", [
            "# a comment line\n",
            "\n",
            "BDS=D:\\IDE\\next\r\n",
            "BDSLIB=a=b  c\n",
            "Platform=Win64",  # last line without a line break
        ])
        for option in (["--env-file", path], ["--env-file=" + path]):
            result = run([self.ide_run] + option + [self.probe, "4"], caller_env(CALLER_VARIABLE="kept"))
            expect(reported(result), {"IsRunFromIde": "1", "BDS": "D:\\IDE\\next", "BDSLIB": "a=b  c",
                                      "Platform": "Win64", "DELPHI": "<unset>", "CALLER_VARIABLE": "kept"})
            expect_status(result, 4)

    def malformed_line_refused(self):
        rows = [
            ("no equals sign", "just some words\n"),
            ("name starts with a digit", "1BDS=x\n"),
            ("empty name", "=value\n"),
            ("shell syntax", "export BDS=x\n"),
            ("space before the sign", "BDS =x\n"),
        ]
        for label, bad in rows:
            print(f"--- row: {label}", flush=True)
            path = self.env_file("bad.env", ["Platform=Win32\n", bad])
            result = run([self.ide_run, "--env-file", path, self.probe, "0"], caller_env())
            if result.returncode == 0:
                raise Failure(f"[{label}] accepted; expected a non-zero status")
            if "IsRunFromIde" in result.stdout:
                raise Failure(f"[{label}] the program was started despite the bad line")
            if "not a NAME=VALUE line" not in result.stderr or path not in result.stderr:
                raise Failure(f"[{label}] the error does not name the file and the problem: {result.stderr!r}")

    def values_taken_literally(self):
        keep = os.path.join(self.workdir, "keep")
        os.mkdir(keep)
        ran = os.path.join(self.workdir, "ran")
        values = {
            "BDS": f"$(rm -rf {keep})",
            "DELPHI": f"`touch {ran}`",
            "BDSLIB": "${HOME}\\lib",
            "Platform": f"~;touch {ran}",
            "CALLER_VARIABLE": "'quoted' \"twice\" $1 *",
        }
        path = self.env_file("literal.env", [f"{name}={value}\n" for name, value in values.items()])
        result = run([self.ide_run, "--env-file", path, self.probe, "0"], caller_env(CALLER_VARIABLE="caller"))
        expect(reported(result), dict(values, IsRunFromIde="1"))
        expect_status(result, 0)
        if not os.path.isdir(keep) or os.path.exists(ran):
            raise Failure("a value from the profile was run as a command")

    def usage_errors(self):
        rows = [
            ("no program", [], 2),
            ("program not on PATH", ["idelaunch-no-such-program"], 127),
            ("not executable", [os.path.join(self.ide_dir, "profile.env")], 126),
            ("unreadable profile", ["--env-file", os.path.join(self.workdir, "missing.env"), self.probe], 2),
        ]
        for label, args, status in rows:
            print(f"--- row: {label}", flush=True)
            result = run([self.ide_run] + args, caller_env())
            if result.returncode != status or "IsRunFromIde" in result.stdout or not result.stderr.strip():
                raise Failure(f"[{label}] expected status {status} with a message, got {result.returncode}")

    def arguments_exact(self):
        rows = [
            ("a space", ["a b"]),
            ("empty ones", ["", "x", ""]),
            ("quotes and backslashes", ["it's", '"twice"', "back\\slash", "a\\ b"]),
            ("shell characters", ["$HOME", "`id`", "$(id)", "*", "?", ";", "|", "&", ">", "<", "~", "!", "#x"]),
            ("line breaks and tabs", ["two\nlines", "tab\there", "\r"]),
            ("not ASCII", ["ü", "パス", "\x01\x7f"]),
            ("looks like the launcher's options", ["--env-file", "/nonexistent", "--", "-x"]),
        ]
        for label, arguments in rows:
            print(f"--- row: {label}", flush=True)
            expected = ["30"] + [a.encode().hex() for a in arguments]
            direct = run([self.probe, "0"] + arguments, caller_env())
            launched = run([self.ide_run, self.probe, "0"] + arguments, caller_env())
            expect(reported(launched), {"IsRunFromIde": "1"})
            for way, result in (("direct", direct), ("launcher", launched)):
                if hex_args(result) != expected:
                    raise Failure(f"[{label}] {way}: arguments arrived as {hex_args(result)}, sent {expected}")

    def runs_in_place(self):
        """The launcher becomes the program: same pid, nothing traces it, no
        child of the launcher left with it, the caller's signal mask and CPU
        affinity unchanged."""
        # An affinity of the caller's own, which the program must keep.
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
        try:
            views = {}
            for way, command in (("direct", [self.probe, "wait"]), ("launcher", [self.ide_run, self.probe, "wait"])):
                waiting = Waiting(command, caller_env())
                try:
                    views[way] = {name: waiting.field(name) for name in
                                  ("TracerPid", "SigBlk", "SigIgn", "Cpus_allowed_list", "PPid")}
                    views[way]["pid is the one started"] = waiting.program_pid == waiting.pid
                    views[way]["children"] = waiting.status(f"task/{waiting.program_pid}/children").strip()
                    views[way]["IsRunFromIde"] = "IsRunFromIde=1" in waiting.output.decode()
                finally:
                    waiting.kill()
            print(views)
            if views["launcher"]["TracerPid"] != "0":
                raise Failure(f"the program is still traced by {views['launcher']['TracerPid']}")
            if not views["launcher"]["IsRunFromIde"] or views["direct"]["IsRunFromIde"]:
                raise Failure("the byte is not set through the launcher only")
            for key in ("TracerPid", "SigBlk", "SigIgn", "Cpus_allowed_list", "PPid", "pid is the one started",
                        "children"):
                if views["launcher"][key] != views["direct"][key]:
                    raise Failure(f"{key}: {views['launcher'][key]!r} through the launcher, "
                                  f"{views['direct'][key]!r} in a direct run")
        finally:
            os.sched_setaffinity(0, range(os.cpu_count()))
        # Nothing of the launcher stays in the caller's process group, where a
        # caller waits for or signals the program, even when it ends at once.
        for attempt in range(20):
            process = subprocess.Popen([self.ide_run, self.probe, "0"], env=caller_env(), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, start_new_session=True)
            process.wait(timeout=20)
            left = processes_in_group(process.pid)
            if left:
                raise Failure(f"run {attempt}: processes {left} left in the program's group after it ended")

    def signals_as_direct(self):
        """Ctrl+C on the terminal, and SIGTERM or SIGHUP sent to the process
        that was started, end the program; the caller sees the status a direct
        run gives (128 + N in a shell); ide.gdb does the same."""
        gdb = ["gdb", "-q", "-nx", "-batch", "-x", os.path.join(self.ide_dir, "ide.gdb"), "--args"]
        ways = [("direct", []), ("launcher", [self.ide_run]), ("ide.gdb", gdb)]
        rows = [("Ctrl+C on the terminal", signal.SIGINT, True),
                ("SIGTERM", signal.SIGTERM, False),
                ("SIGHUP", signal.SIGHUP, False),
                ("SIGINT sent with kill", signal.SIGINT, False)]
        for label, sig, terminal in rows:
            for way, prefix in ways:
                print(f"--- row: {label}, {way}", flush=True)
                waiting = Waiting(prefix + [self.probe, "wait"], caller_env(), terminal=terminal)
                try:
                    if way != "direct" and "IsRunFromIde=1" not in waiting.output.decode(errors="replace"):
                        raise Failure(f"[{label}, {way}] the level was not set")
                    if terminal:
                        waiting.ctrl_c()
                    else:
                        os.kill(waiting.pid if way != "ide.gdb" else waiting.program_pid, sig)
                    status = waiting.wait()
                finally:
                    waiting.kill()
                if as_a_shell_sees_it(status) != 128 + sig:
                    raise Failure(f"[{label}, {way}] status {status}; a direct run gives {128 + sig} in a shell")
        # And through a shell, which reports what it saw.
        for sig in (signal.SIGTERM, signal.SIGHUP):
            print(f"--- in a shell: {sig.name}", flush=True)
            waiting = Waiting(["/bin/sh", "-c", '"$@"; echo "status=$?"', "sh", self.ide_run, self.probe, "wait"],
                              caller_env())
            try:
                os.kill(waiting.program_pid, sig)
                waiting.wait()
            finally:
                waiting.kill()
            if f"status={128 + sig}" not in waiting.output.decode():
                raise Failure(f"the shell did not see status {128 + sig} after {sig.name}")

    def profile_for_program_only(self):
        """PATH and LD_PRELOAD from the profile reach the program, not the
        launcher: the program is still found through the caller's PATH, and
        the preload is the program's loader's business."""
        path = self.env_file("hostile.env", ["PATH=/nonexistent-idelaunch\n",
                                             "LD_PRELOAD=/nonexistent-idelaunch/preload.so\n", "BDS=x\n"])
        bin_dir = os.path.join(self.workdir, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        named = os.path.join(bin_dir, "idelaunch-probe")
        if not os.path.exists(named):
            os.symlink(self.probe, named)
        env = caller_env(PATH=bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))
        result = run([self.ide_run, "--env-file", path, "idelaunch-probe", "6", "a b"], env)
        expect(reported(result), {"IsRunFromIde": "1", "BDS": "x"})
        expect_status(result, 6)
        if hex_args(result)[1:] != ["a b".encode().hex()]:
            raise Failure(f"arguments arrived as {hex_args(result)}")
        if "preload.so" not in result.stderr:
            raise Failure("the profile's LD_PRELOAD did not reach the program's loader")

    def bad_programs(self):
        """Each a message naming the file, a conventional status, nothing run."""
        script = self.env_file("script.sh", ["#!/bin/sh\necho IsRunFromIde=script\n"])
        os.chmod(script, 0o755)
        garbage = self.env_file("garbage", ["\x00\x01 not a program at all\n" * 8])
        os.chmod(garbage, 0o755)
        truncated = os.path.join(self.workdir, "truncated")
        with open(self.probe, "rb") as src, open(truncated, "wb") as dst:
            dst.write(src.read(200))
        os.chmod(truncated, 0o755)
        plain = shutil.which("true") or "/bin/true"
        rows = [
            ("missing program", "/nonexistent-idelaunch/prog", 127, "No such file or directory"),
            ("unknown name", "idelaunch-no-such-program", 127, "not found"),
            ("empty name", "", 127, "not found"),
            ("a directory", self.workdir, 126, "is a directory"),
            ("a script", script, 126, "script"),
            ("not executable", os.path.join(self.ide_dir, "profile.env"), 126, "not an executable"),
            ("not an ELF file", garbage, 126, "not an ELF executable"),
            ("a cut-off ELF file", truncated, 126, "debugger_notification_level"),
            ("a program without the byte", plain, 126, "exports no debugger_notification_level"),
        ]
        for label, program, status, text in rows:
            print(f"--- row: {label}", flush=True)
            result = run([self.ide_run, program, "0"], caller_env())
            if result.returncode != status:
                raise Failure(f"[{label}] status {result.returncode}, expected {status}")
            shown = program or "''"
            if shown not in result.stderr or text not in result.stderr:
                raise Failure(f"[{label}] the message does not name {shown!r} and say {text!r}: {result.stderr!r}")
            if "IsRunFromIde" in result.stdout:
                raise Failure(f"[{label}] something was run")

    def bad_profiles(self):
        big = os.path.join(self.workdir, "big.env")
        with open(big, "w") as f:
            f.write("BDS=" + "x" * (2 << 20) + "\n")
        rows = [
            ("missing", os.path.join(self.workdir, "missing.env"), "cannot read"),
            ("a directory", self.workdir, "cannot read"),
            ("byte-order mark", self.env_file("bom.env", ["\ufeffBDS=x\n"]), "byte-order mark"),
            ("byte-order mark, CRLF", self.env_file("bomcr.env", ["\ufeff# comment\r\n", "BDS=x\r\n"]),
             "byte-order mark"),
            ("NUL byte in a value", self.env_file("nul.env", ["BDS=a\x00b\n"]), "NUL"),
            ("larger than 1 MiB", big, "1 MiB"),
            ("terminal escape in a bad line", self.env_file("esc.env", ["\x1b[2J\n"]), "\\x1b[2J"),
        ]
        for label, path, text in rows:
            print(f"--- row: {label}", flush=True)
            result = run([self.ide_run, "--env-file", path, self.probe, "0"], caller_env())
            if result.returncode != 2:
                raise Failure(f"[{label}] status {result.returncode}, expected 2")
            if path not in result.stderr or text not in result.stderr:
                raise Failure(f"[{label}] the message does not name the file and say {text!r}: {result.stderr!r}")
            if "IsRunFromIde" in result.stdout:
                raise Failure(f"[{label}] the program was started")

    def source_tree_wrapper(self):
        """ide/run from a source tree execs the built launcher, arguments and
        status untouched, with ide/profile.env beside it as the default."""
        tree = os.path.join(self.workdir, "tree")
        os.makedirs(os.path.join(tree, "ide"))
        os.makedirs(os.path.join(tree, "build", "run", "bin"))
        os.makedirs(os.path.join(tree, "build", "run", "share", "idelaunch"))
        shutil.copy(os.path.join(self.ide_dir, "run"), os.path.join(tree, "ide", "run"))
        source = os.path.join(tree, "ide", "launcher.cpp")
        with open(source, "w") as f:
            f.write("// older than the launcher\n")
        os.utime(source, (1, 1))
        launcher = os.path.join(tree, "build", "run", "bin", "idelaunch-run")
        shutil.copy(self.ide_run, launcher)
        self.env_file(os.path.join("tree", "build", "run", "share", "idelaunch", "profile.env"),
                      ["BDS=from the tree\n"])
        result = run([os.path.join(tree, "ide", "run"), self.probe, "9", "a b", ""], caller_env())
        expect(reported(result), {"IsRunFromIde": "1", "BDS": "from the tree"})
        expect_status(result, 9)
        if hex_args(result) != ["39", "a b".encode().hex(), ""]:
            raise Failure(f"arguments arrived as {hex_args(result)}")

    def gdb_hook_signals(self):
        """ide-hook.gdb, as an IDE's gdb sources it: the level set at main,
        and a SIGTERM goes to the program without stopping it."""
        command = ["gdb", "-q", "-nx", "-batch", "-x", os.path.join(self.ide_dir, "ide-hook.gdb"), "-ex", "run",
                   "-ex", "quit 128 + $_exitsignal", "--args", self.probe, "wait"]
        waiting = Waiting(command, caller_env())
        try:
            if "IsRunFromIde=1" not in waiting.output.decode(errors="replace"):
                raise Failure("the level was not set")
            os.kill(waiting.program_pid, signal.SIGTERM)
            status = waiting.wait()
        finally:
            waiting.kill()
        if status != 128 + signal.SIGTERM or b"Program terminated with signal SIGTERM" not in waiting.output:
            raise Failure(f"SIGTERM did not end the program without a stop (status {status})")

    def damaged_executables(self):
        """Copies of the probe with bytes changed in their headers and tables,
        or cut short: the launcher refuses each with a message naming it, or
        starts it and then ends as a direct run of it ends; it never crashes
        on what it reads."""
        import random
        import struct
        with open(self.probe, "rb") as f:
            original = f.read()
        section_headers = struct.unpack_from("<Q", original, 0x28)[0]
        regions = [(0, 64), (64, 1024), (section_headers, len(original)), (0, len(original))]
        rng = random.Random(20261220)
        for number in range(200):
            damaged = bytearray(original)
            for _ in range(rng.randint(1, 8)):
                low, high = rng.choice(regions)
                damaged[rng.randrange(low, max(low + 1, min(high, len(damaged))))] = rng.randrange(256)
            if rng.random() < 0.2:
                damaged = damaged[:rng.randrange(16, len(damaged))]
            path = os.path.join(self.workdir, f"damaged-{number}")
            with open(path, "wb") as f:
                f.write(damaged)
            os.chmod(path, 0o755)
            launched = subprocess.run([self.ide_run, path, "0"], env=caller_env(), stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=20)
            if launched.returncode in (126, 127) and path.encode() in launched.stderr:
                continue
            direct = subprocess.run([path, "0"], env=caller_env(), stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=20)
            if launched.returncode != direct.returncode:
                raise Failure(f"damaged copy {number}: status {launched.returncode} through the launcher, "
                              f"{direct.returncode} directly; stderr {launched.stderr[:300]!r}")
            os.unlink(path)

    def lldb(self):
        lldb = shutil.which("lldb")
        if lldb is None:
            print("lldb is not installed; skipping")
            return SKIP
        for probe in (self.probe, self.stripped_probe()):
            result = run([lldb, "-b", "-s", os.path.join(self.ide_dir, "ide.lldb"), "-o", "process launch -- 0", probe],
                         caller_env(CALLER_VARIABLE="kept"))
            expect(reported(result), {"IsRunFromIde": "1", "CALLER_VARIABLE": "kept"})
        # A SIGTERM reaches the program and ends it without a stop.
        waiting = Waiting([lldb, "-b", "-s", os.path.join(self.ide_dir, "ide.lldb"), "-o", "process launch -- wait",
                           self.probe],
                          caller_env())
        try:
            os.kill(waiting.program_pid, signal.SIGTERM)
            waiting.wait()
        finally:
            waiting.kill()
        text = waiting.output.decode(errors="replace")
        if "exited with status = 15" not in text or "stop reason = signal" in text:
            raise Failure("SIGTERM did not end the program under lldb without a stop")
        return 0


CASES = [name for name in vars(Cases) if not name.startswith("_") and name not in ("env_file", "stripped_probe")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--ide-dir", required=True, help="ide/ in the sources: gdb and lldb files, profile, run")
    parser.add_argument("--launcher", required=True, help="the launcher to check, e.g. an installed idelaunch-run")
    parser.add_argument("case", choices=CASES)
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix="idelaunch-launcher-")
    try:
        cases = Cases(os.path.abspath(args.probe), os.path.abspath(args.ide_dir), os.path.abspath(args.launcher),
                      workdir)
        status = getattr(cases, args.case)() or 0
    except Failure as error:
        print(f"FAILED: {error}")
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("SKIPPED" if status == SKIP else "PASSED")
    return status


if __name__ == "__main__":
    sys.exit(main())
