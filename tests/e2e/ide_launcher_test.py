#!/usr/bin/python3
"""Checks the IDE launcher (idelaunch-run, the ide/run that becomes it, and the
debugger command files) with launch_probe, which prints what it was started
with and exits with argv[1], or with "wait" stays until a signal ends it.

usage: python3 -m pytest tests/e2e/ide_launcher_test.py[::test_case[CASE]] --probe PATH --ide-dir DIR
                        --launcher PATH [--hooked-launcher PATH] [--copy-relocated PATH]
       ide_launcher_test.py --probe PATH --ide-dir DIR --launcher PATH [...] CASE
"""

import argparse
import functools
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pytest

import conduct_cases
import harness
from conduct_cases import IDE_VARIABLES, Conduct, caller_env
from harness import Failure

PROFILE = {
    "BDS": r"C:\Program Files\IDE",
    "DELPHI": r"C:\Program Files\IDE",
    "BDSLIB": r"C:\Program Files\IDE\lib",
    "Platform": "Win32",
}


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


def run_ending(command, seconds):
    """The finished process of a run with no input, or None when it has not ended within seconds."""
    # In a session of its own, so that a program the launcher started goes with it.
    process = subprocess.Popen(command, env=caller_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        stdout, stderr = process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return None
    return subprocess.CompletedProcess(command, process.returncode, stdout, stderr)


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


# Run as a subreaper (or as PID 1): starts the command and reaps every child
# that comes to it until none is left.
REAP_CHECK = r"""
import ctypes, os, sys, time
if os.getpid() != 1:
    ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
pid = os.posix_spawn(sys.argv[1], sys.argv[1:], dict(os.environ),
                     file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
reaped = []
deadline = time.monotonic() + 10
while time.monotonic() < deadline:
    try:
        got, status = os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        break
    if got:
        reaped.append((got, os.waitstatus_to_exitcode(status)))
    else:
        time.sleep(0.005)
print("started", pid, "reaped", reaped)
sys.exit(0 if reaped == [(pid, int(sys.argv[-1]))] else 1)
"""

# A seccomp filter that makes the named system calls fail with EPERM, then
# runs the command; a "ptrace:N" entry refuses ptrace requests N only.
SECCOMP_RUN = r"""
import ctypes, os, platform, struct, sys
# The processor's audit architecture and system call numbers.
audit_arch, numbers = {
    "x86_64": (0xc000003e, {"wait4": 61, "process_vm_writev": 311, "process_vm_readv": 310, "ptrace": 101}),
    "aarch64": (0xc00000b7, {"wait4": 260, "process_vm_writev": 271, "process_vm_readv": 270, "ptrace": 117}),
}[platform.machine()]
denied = sys.argv[1].split(",")
ld, jeq, ret = 0x20, 0x15, 0x06
allow, eperm = 0x7fff0000, 0x00050001
code = [(ld, 0, 0, 4), (jeq, 1, 0, audit_arch), (ret, 0, 0, allow), (ld, 0, 0, 0)]
for name in denied:
    call, _, request = name.partition(":")
    if request:
        code += [(jeq, 0, 3, numbers[call]), (ld, 0, 0, 16), (jeq, 0, 1, int(request)), (ret, 0, 0, eperm),
                 (ld, 0, 0, 0)]
    else:
        code += [(jeq, 0, 1, numbers[call]), (ret, 0, 0, eperm)]
code.append((ret, 0, 0, allow))
program = b"".join(struct.pack("HBBI", *c) for c in code)
buffer = ctypes.create_string_buffer(program)
fprog = struct.pack("HxxxxxxQ", len(code), ctypes.addressof(buffer))
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(38, 1, 0, 0, 0) or libc.prctl(22, 2, ctypes.c_char_p(fprog), 0, 0):
    sys.exit("cannot install the filter: " + os.strerror(ctypes.get_errno()))
os.execv(sys.argv[2], sys.argv[2:])
"""


def unescape(text):
    """The table's escapes: \\n \\r \\t \\\\ and \\xNN, to bytes."""
    out, i = bytearray(), 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\"}[nxt]
            i += 2
            continue
        out += c.encode()
        i += 1
    return bytes(out)


def need_user_namespaces():
    """PID 1 and a missing /proc are set up in a user namespace of our own."""
    if subprocess.run(["unshare", "-r", "true"], capture_output=True).returncode != 0:
        raise Failure("this case needs unprivileged user namespaces (unshare -r), which this machine refuses")


def launcher_table():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "launcher_cases.txt")
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            label, program, profile, status, text, sees = [field.strip() for field in line.split("|")]
            rows.append((label, program, profile, int(status), unescape(text).decode(errors="replace"),
                         dict(pair.split("=", 1) for pair in sees.split(";") if pair)))
    return rows


class Cases(Conduct):
    def __init__(self, probe, ide_dir, launcher, workdir, hooked=None, copy_relocated=None):
        self.probe, self.ide_dir, self.workdir = probe, ide_dir, workdir
        self.copy_relocated = copy_relocated
        self.ide_run = launcher
        self.hooked = hooked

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

    def one_child_each(self):
        """The launcher stays as the program's parent, as a debugger does: the
        program's parent is the launcher, whose only child it is; the program
        has none; nothing traces it; the caller's signal mask, ignored signals
        and CPU affinity reach it unchanged."""
        # An affinity of the caller's own, which the program must keep.
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
        try:
            views = {}
            for way, command in (("direct", [self.probe, "wait"]), ("launcher", [self.ide_run, self.probe, "wait"])):
                waiting = Waiting(command, caller_env())
                try:
                    views[way] = {name: waiting.field(name) for name in
                                  ("TracerPid", "SigBlk", "SigIgn", "Cpus_allowed_list", "PPid")}
                    views[way]["children"] = waiting.status(f"task/{waiting.program_pid}/children").strip()
                    with open(f"/proc/{waiting.pid}/task/{waiting.pid}/children") as f:
                        views[way]["started's children"] = f.read().split()
                    views[way]["IsRunFromIde"] = "IsRunFromIde=1" in waiting.output.decode()
                    views[way]["started"] = waiting.pid
                    views[way]["program"] = waiting.program_pid
                finally:
                    waiting.kill()
            print(views)
            launched = views["launcher"]
            if launched["TracerPid"] != "0":
                raise Failure(f"the program is still traced by {launched['TracerPid']}")
            if not launched["IsRunFromIde"] or views["direct"]["IsRunFromIde"]:
                raise Failure("the byte is not set through the launcher only")
            for key in ("TracerPid", "SigBlk", "SigIgn", "Cpus_allowed_list", "children"):
                if launched[key] != views["direct"][key]:
                    raise Failure(f"{key}: {launched[key]!r} through the launcher, "
                                  f"{views['direct'][key]!r} in a direct run")
            if launched["PPid"] != str(launched["started"]) or launched["started's children"] != [
                    str(launched["program"])]:
                raise Failure("the program is not the launcher's one child")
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
        # A caller that reaps every orphan below it (a subreaper, or PID 1 of
        # a container) gets back the process it started and nothing else.
        need_user_namespaces()
        for label, prefix in (("subreaper", []), ("PID 1", ["unshare", "-r", "-p", "-f"])):
            print(f"--- {label}", flush=True)
            result = run(prefix + ["/usr/bin/python3", "-c", REAP_CHECK, self.ide_run, self.probe, "7"], caller_env())
            if result.returncode != 0:
                raise Failure(f"[{label}] the caller reaped more than the process it started")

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
            ("missing program", "/nonexistent-idelaunch/prog", 127, "not found (No such file or directory)"),
            ("unknown name", "idelaunch-no-such-program", 127, "not found"),
            ("empty name", "", 127, "not found"),
            ("a directory", self.workdir, 126, "is a directory"),
            ("a script", script, 126, "script"),
            ("not executable", os.path.join(self.ide_dir, "profile.env"), 126, "not an executable"),
            ("not an ELF file", garbage, 126, "not an executable for this system (not an ELF file)"),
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

    def shared_table(self):
        """The cases both launchers share (tests/launcher_cases.txt)."""
        texts = os.path.join(self.workdir, "not-a-program")
        with open(texts, "w") as f:
            f.write("just some text\n" * 4)
        os.chmod(texts, 0o755)
        programs = {"probe": self.probe, "missing": os.path.join(self.workdir, "no-such-program"),
                    "unknown": "idelaunch-no-such-program", "directory": self.workdir,
                    "no-level": shutil.which("true") or "/bin/true", "not-a-program": texts}
        large = os.path.join(self.workdir, "large.env")
        with open(large, "w") as f:
            f.write("BDS=" + "x" * ((1 << 20) - 4) + "\n")
        failures = []
        for label, program, profile, status, text, sees in launcher_table():
            print(f"--- row: {label}", flush=True)
            if profile == "@large":
                path = large
            elif profile == "@missing":
                path = os.path.join(self.workdir, "missing.env")
            elif profile == "@directory":
                path = self.workdir
            else:
                path = os.path.join(self.workdir, "table.env")
                with open(path, "wb") as f:
                    f.write(unescape(profile))
            result = run([self.ide_run, "--env-file", path, programs[program], "0"], caller_env())
            named = path if status == 2 else programs[program]
            if result.returncode != status:
                failures.append(f"[{label}] status {result.returncode}, expected {status}")
            elif status and (text not in result.stderr or named not in result.stderr):
                failures.append(f"[{label}] the message does not name {named!r} and say {text!r}: {result.stderr!r}")
            elif status and "IsRunFromIde" in result.stdout:
                failures.append(f"[{label}] the program was started")
            elif status == 0:
                values = reported(result)
                wrong = {name: values.get(name) for name, value in sees.items() if values.get(name) != value}
                if wrong:
                    failures.append(f"[{label}] the program saw {wrong}, expected {sees}")
        if failures:
            raise Failure("; ".join(failures))

    def profile_streams(self):
        """A profile is read to its end from whatever it is: a pipe given as
        /dev/stdin, a process substitution, a FIFO whose writer comes later;
        and a large one in linear time."""
        fifo = os.path.join(self.workdir, "profile.fifo")
        os.mkfifo(fifo)
        writer = subprocess.Popen(["/bin/sh", "-c", 'sleep 0.2; printf "BDS=from a fifo\\n" >"$1"', "sh", fifo])
        ways = [
            ("a pipe as /dev/stdin", ["/bin/sh", "-c", 'printf "BDS=from a pipe\\n" | "$@"', "sh", self.ide_run,
                                      "--env-file", "/dev/stdin", self.probe, "0"], "from a pipe"),
            ("process substitution", ["bash", "-c", 'exec "$@" --env-file <(printf "BDS=substituted\\r\\n") "$0" 0',
                                      self.probe, self.ide_run], "substituted"),
            ("a FIFO", [self.ide_run, "--env-file", fifo, self.probe, "0"], "from a fifo"),
        ]
        for label, command, value in ways:
            print(f"--- {label}", flush=True)
            result = run(command, caller_env(), timeout=20)
            expect(reported(result), {"IsRunFromIde": "1", "BDS": value})
        writer.wait(timeout=20)
        # 80,000 names, each set twice: before, merging took minutes.
        path = os.path.join(self.workdir, "many.env")
        with open(path, "w") as f:
            f.write("".join(f"N{i}=a\n" for i in range(40000)) + "".join(f"N{i}=b\n" for i in range(40000)))
        start = time.monotonic()
        result = run([self.ide_run, "--env-file", path, self.probe, "0"], caller_env(), timeout=30)
        print(f"{time.monotonic() - start:.2f} s")
        expect(reported(result), {"IsRunFromIde": "1"})

    def stop_and_continue(self):
        """SIGSTOP then SIGCONT at any moment of a launch, to the launcher or
        to the whole group: the program still starts with the byte set and
        ends with its own status. Bounded tries, spread over the launch.
        (Stops after the start: conduct_stops and conduct_job_control.)"""
        rounds = 40
        for attempt in range(rounds):
            process = subprocess.Popen([self.ide_run, self.probe, "0"], env=caller_env(), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
            time.sleep((attempt % 10) * 0.0002)
            target = process.pid if attempt % 2 else -process.pid
            try:
                os.kill(target, signal.SIGSTOP)
                time.sleep(0.002)
                os.kill(target, signal.SIGCONT)
            except ProcessLookupError:
                pass
            try:
                out, err = process.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.communicate()
                raise Failure(f"try {attempt}: the launch froze after SIGSTOP and SIGCONT")
            if process.returncode != 0 or b"IsRunFromIde=1" not in out:
                raise Failure(f"try {attempt}: status {process.returncode}, output {out!r}, stderr {err!r}")

    def helper_failures(self):
        """Where system calls the launcher uses are refused (a seccomp filter),
        it uses another or fails with a message and 126, never by a kill."""
        rows = [
            ("wait4 refused", "wait4", 0, ""),
            ("process_vm_writev refused", "process_vm_writev", 0, ""),
            ("both memory calls refused", "process_vm_writev,process_vm_readv", 0, ""),
            ("no way to write", "process_vm_writev,ptrace:5", 126, "cannot set debugger_notification_level"),
            ("no tracing at all", "ptrace", 126, "cannot trace"),
        ]
        for label, denied, status, text in rows:
            print(f"--- row: {label}", flush=True)
            result = run(["/usr/bin/python3", "-c", SECCOMP_RUN, denied, self.ide_run, self.probe, "0"], caller_env())
            if result.returncode != status or text not in result.stderr:
                raise Failure(f"[{label}] status {result.returncode}, expected {status} and {text!r}")
            if status == 0:
                expect(reported(result), {"IsRunFromIde": "1"})
            elif "IsRunFromIde" in result.stdout:
                raise Failure(f"[{label}] the program ran without the byte")
        # No /proc at all.
        need_user_namespaces()
        command = ["unshare", "-r", "-m", "/bin/sh", "-c", 'mount -t tmpfs none /proc && exec "$@"', "sh",
                   self.ide_run, "--env-file", os.path.join(self.ide_dir, "profile.env"), self.probe, "0"]
        expect(reported(run(command, caller_env())), {"IsRunFromIde": "1"})

    def elf_variants(self):
        """Executables the loader runs as well as any: without section
        headers, set-user-ID (the caller's own: nothing to warn of; others'
        in conduct_set_user_id); and those the launcher cannot serve,
        refused with a message: 32-bit, the byte copied from a library, with
        advice that works (position independence still copies the byte)."""
        import struct
        with open(self.probe, "rb") as f:
            image = bytearray(f.read())
        section_headers = struct.unpack_from("<Q", image, 0x28)[0]
        struct.pack_into("<Q", image, 0x28, 0)
        struct.pack_into("<HHH", image, 0x3a, 0, 0, 0)
        bare = os.path.join(self.workdir, "no-sections")
        with open(bare, "wb") as f:
            f.write(bytes(image[:section_headers]))
        os.chmod(bare, 0o755)
        result = run([self.ide_run, bare, "0"], caller_env())
        expect(reported(result), {"IsRunFromIde": "1"})
        setuid = os.path.join(self.workdir, "setuid")
        shutil.copy(self.probe, setuid)
        os.chmod(setuid, 0o4755)
        result = run([self.ide_run, setuid, "0"], caller_env())
        expect(reported(result), {"IsRunFromIde": "1"})
        if "set-user-ID" in result.stderr:
            raise Failure(f"a warning for a set-user-ID program of the caller's own: {result.stderr!r}")
        header32 = bytearray(52)
        header32[:7] = b"\x7fELF\x01\x01\x01"
        struct.pack_into("<HHI", header32, 16, 2, 3, 1)  # ET_EXEC, EM_386
        old = os.path.join(self.workdir, "program32")
        with open(old, "wb") as f:
            f.write(bytes(header32))
        os.chmod(old, 0o755)
        rows = [("32-bit", old, "is a 32-bit program")]
        if self.copy_relocated:
            rows.append(("copy relocation", self.copy_relocated, "define the byte in the program itself"))
        for label, program, text in rows:
            print(f"--- row: {label}", flush=True)
            result = run([self.ide_run, program, "0"], caller_env())
            if result.returncode != 126 or text not in result.stderr or "IsRunFromIde" in result.stdout:
                raise Failure(f"[{label}] status {result.returncode}, expected 126 and {text!r}")
            if "position-independent" in result.stderr or "PIE" in result.stderr:
                raise Failure(f"[{label}] advises position independence, which keeps the copy: {result.stderr!r}")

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
            # A copy whose damage makes it loop must loop directly as well.
            launched = run_ending([self.ide_run, path, "0"], 20)
            if launched is not None and launched.returncode in (126, 127) and path.encode() in launched.stderr:
                continue
            direct = run_ending([path, "0"], 20)
            if (launched is None) != (direct is None):
                raise Failure(f"damaged copy {number}: {'only through the launcher' if launched is None else 'only directly'}"
                              " it does not end")
            if launched is not None and launched.returncode != direct.returncode:
                raise Failure(f"damaged copy {number}: status {launched.returncode} through the launcher, "
                              f"{direct.returncode} directly; stderr {launched.stderr[:300]!r}")
            os.unlink(path)

    def lldb(self):
        lldb = shutil.which("lldb")
        if lldb is None:
            pytest.skip("lldb is not installed")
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
        # SIGKILL to lldb (an IDE's stop, a system monitor) ends the program
        # too, as gdb's death ends gdb's: lldb-server would let it go.
        for probe in (self.probe, self.stripped_probe()):
            waiting = Waiting([lldb, "-b", "-s", os.path.join(self.ide_dir, "ide.lldb"), "-o", "process launch -- wait",
                               probe], caller_env())
            try:
                os.kill(waiting.pid, signal.SIGKILL)
                if not conduct_cases.program_gone(waiting.program_pid, 10):
                    raise Failure(f"SIGKILL to lldb left {os.path.basename(probe)} running")
            finally:
                waiting.kill()
        return 0


    def race_swapped_file(self):
        """The file started is the file inspected, though its path names
        another file by then: a rebuild renaming its output over the old one."""
        program = os.path.join(self.workdir, "program")
        swap_in = os.path.join(self.workdir, "swap-in")

        def arm():
            shutil.copy(self.probe, program)
            with open(swap_in, "w") as f:
                f.write("#!/bin/sh\necho SWAPPED-IN\n")
            os.chmod(swap_in, 0o755)

        # The hooked launcher renames the other file over the program's path
        # after it inspected the program, before it starts it: the exec stop
        # shows another file was started, which is ended before it runs and
        # inspected in turn. A script is refused; another program runs.
        arm()
        result = run([self.hooked, program, "3"], caller_env(IDELAUNCH_TEST_SWAP_IN=swap_in))
        if "SWAPPED-IN" in result.stdout or "IsRunFromIde" in result.stdout:
            raise Failure("a program ran, though the file at its path when it was started is a script")
        if result.returncode != 126 or "is a script" not in result.stderr:
            raise Failure(f"status {result.returncode}, {result.stderr!r}: the script swapped in was not refused")
        with open(program) as f:
            if "SWAPPED-IN" not in f.read():
                raise Failure("the hook did not swap the file; the case proves nothing")
        shutil.copy(self.probe, program)
        shutil.copy(self.probe, swap_in)
        result = run([self.hooked, program, "3"], caller_env(IDELAUNCH_TEST_SWAP_IN=swap_in))
        expect(reported(result), {"IsRunFromIde": "1"})
        expect_status(result, 3)
        if os.path.exists(swap_in):
            raise Failure("the hook did not swap the file; the case proves nothing")
        # The shipped launcher, against files renamed back and forth as fast as
        # they go, for a bounded time: each launch runs the program with the
        # byte set or refuses the script (or a path that names another file
        # at each of its exec), never anything between.
        import threading
        arm()
        other = os.path.join(self.workdir, "other")
        shutil.copy(swap_in, other)
        stop = threading.Event()

        def swapper():
            spare = os.path.join(self.workdir, "spare")
            while not stop.is_set():
                os.rename(program, spare)
                os.rename(other, program)
                os.rename(spare, other)

        thread = threading.Thread(target=swapper)
        thread.start()
        outcomes = {"ran with the byte": 0, "refused the script": 0}
        try:
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                launched = subprocess.run([self.ide_run, program, "0"], env=caller_env(), stdin=subprocess.DEVNULL,
                                          capture_output=True, text=True, timeout=20)
                if launched.returncode == 0 and "IsRunFromIde=1" in launched.stdout:
                    outcomes["ran with the byte"] += 1
                elif launched.returncode == 126 and "is a script" in launched.stderr:
                    outcomes["refused the script"] += 1
                elif launched.returncode == 127 and "No such file" in launched.stderr:
                    pass  # caught between two renames
                elif launched.returncode == 126 and "replaced by another file" in launched.stderr:
                    outcomes["refused, replaced at each exec"] = outcomes.get("refused, replaced at each exec", 0) + 1
                else:
                    raise Failure(f"after {outcomes}: status {launched.returncode}, output {launched.stdout!r}, "
                                  f"stderr {launched.stderr!r}")
        finally:
            stop.set()
            thread.join()
        print(outcomes)


CASES = [name for name in vars(Cases) if not name.startswith("_") and name not in ("env_file", "stripped_probe")]
CASES += conduct_cases.CONDUCT_CASES


@pytest.fixture
def cases(pytestconfig):
    """The cases against the launcher and probe the options name, in a scratch folder of their own."""
    path = functools.partial(harness.required_path, pytestconfig)
    option = pytestconfig.getoption
    workdir = tempfile.mkdtemp(prefix="idelaunch-launcher-")
    try:
        yield Cases(path("probe"), path("ide_dir"), path("launcher"), workdir, option("hooked_launcher"),
                    option("copy_relocated"))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


@pytest.mark.parametrize("case", CASES)
def test_case(case, cases):
    getattr(cases, case)()


def main():
    """The command line the emulated ARM machine runs: pytest on the cases named, in one run (a start of
    pytest costs seconds there), with their results as JUnit XML if asked; exit status 77 for a skip."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--ide-dir", required=True, help="ide/ in the sources: gdb and lldb files, profile, run")
    parser.add_argument("--launcher", required=True, help="the launcher to check, e.g. an installed idelaunch-run")
    parser.add_argument("--hooked-launcher", help="the launcher built with the tests' hooks")
    parser.add_argument("--copy-relocated", help="a program whose byte is a copy of a shared library's")
    parser.add_argument("--junitxml", help="where pytest writes the cases' results")
    parser.add_argument("case", choices=CASES, nargs="+")
    args = parser.parse_args()
    options = [f"--probe={args.probe}", f"--ide-dir={args.ide_dir}", f"--launcher={args.launcher}"]
    options += [f"--hooked-launcher={args.hooked_launcher}"] if args.hooked_launcher else []
    options += [f"--copy-relocated={args.copy_relocated}"] if args.copy_relocated else []
    options += [f"--junitxml={args.junitxml}"] if args.junitxml else []
    return harness.run_module(__file__, "test_case", args.case, options)


if __name__ == "__main__":
    sys.exit(main())
