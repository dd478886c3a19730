"""What a program can tell of how it was started, compared three ways: run
directly, through the launcher, and under gdb with ide/ide.gdb. Each row
requires the launcher's column to equal its reference: the direct run, or
gdb where a direct run has no answer (it hangs, or it is the process that
was sent the signal). Rows that race are repeated; every wait is bounded.

The probe is conduct_probe (tests/e2e/conduct_probe.cpp)."""

import collections
import contextlib
import glob
import os
import pty
import resource
import select
import shutil
import signal
import subprocess
import termios
import time

import pytest

from harness import Failure

HANG = "no end within the time"


IDE_VARIABLES = ("BDS", "DELPHI", "BDSLIB", "Platform")


def caller_env(**extra):
    """The caller's environment without any IDE variables of its own."""
    env = {k: v for k, v in os.environ.items() if k not in IDE_VARIABLES}
    env.update(extra)
    return env


def lines_of(output, *names):
    """The NAME=VALUE lines of the given names, in order."""
    text = output.decode(errors="replace") if isinstance(output, bytes) else output
    return tuple(line for line in text.splitlines() if line.split("=", 1)[0] in names)


def raw_run(command, seconds=20, cwd=None, preexec=None, env=None):
    """(raw wait status or None when it did not end within seconds, stdout, stderr), in a session of its own."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               cwd=cwd, env=env or caller_env(), preexec_fn=preexec, start_new_session=True)
    fds = [process.stdout.fileno(), process.stderr.fileno()]
    out = {fd: b"" for fd in fds}
    open_fds = list(fds)
    deadline = time.monotonic() + seconds
    status = None
    while True:
        for fd in select.select(open_fds, [], [], 0.01)[0] if open_fds else time.sleep(0.01) or []:
            chunk = os.read(fd, 65536)
            out[fd] += chunk
            if not chunk:
                open_fds.remove(fd)
        pid, raw = os.waitpid(process.pid, os.WNOHANG)
        if pid:
            status = raw
            if os.WIFSTOPPED(raw):  # it made this caller its tracer, which never resumes it
                os.killpg(process.pid, signal.SIGKILL)
                os.waitpid(process.pid, 0)
            break
        if time.monotonic() > deadline:
            os.killpg(process.pid, signal.SIGKILL)
            os.waitpid(process.pid, 0)
            break
    for fd in open_fds:
        while select.select([fd], [], [], 0.2)[0]:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            out[fd] += chunk
    process.returncode = 0
    process.stdout.close()
    process.stderr.close()
    return status, out[fds[0]], out[fds[1]]


def shown(status):
    """A wait status as a shell reports it."""
    if status is None:
        return HANG
    if os.WIFEXITED(status):
        return f"exit {os.WEXITSTATUS(status)}"
    if os.WIFSTOPPED(status):
        return f"stopped by {signal.Signals(os.WSTOPSIG(status)).name} for its tracer, the caller"
    text = f"killed by {signal.Signals(os.WTERMSIG(status)).name}"
    return text + " (core dumped)" if os.WCOREDUMP(status) else text


def read_until(fd, marker, seconds, seen=b""):
    deadline = time.monotonic() + seconds
    while marker not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure(f"no {marker!r} within {seconds} s; output so far: {seen[-400:]!r}")
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            raise Failure(f"ended before {marker!r}; output: {seen[-400:]!r}")
        seen += chunk
    return seen


def process_state(pid):
    """What /proc says of a process's run state and signals, for a failure's message."""
    try:
        with open(f"/proc/{pid}/status") as f:
            fields = [line.replace("\t", " ") for line in f.read().splitlines()
                      if line.split(":")[0] in ("State", "PPid", "TracerPid", "SigPnd", "ShdPnd", "SigBlk", "SigCgt")]
        with open(f"/proc/{pid}/wchan") as f:
            return ", ".join(fields + ["wchan " + f.read()])
    except OSError:
        return "gone"


def program_gone(pid, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X"):
                    return True
        except OSError:
            return True
        time.sleep(0.02)
    return False


@contextlib.contextmanager
def on_terminal(argv, env):
    """The pseudo-terminal's side of argv, started as the session leader of a terminal of its own; ended after."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            # As a terminal starts its shell: whatever this caller ignores (a
            # job started with & ignores SIGINT), nothing is ignored there.
            for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
                signal.signal(number, signal.SIG_DFL)
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    try:
        yield master
    finally:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        os.close(master)


def given_away(master, shell, seconds=10):
    """Waits until the shell has given the terminal to a job (after fg, it echoes the job first)."""
    deadline = time.monotonic() + seconds
    while os.tcgetpgrp(master) == shell:
        if time.monotonic() > deadline:
            raise Failure(f"the shell kept the terminal for {seconds} s")
        time.sleep(0.01)
    time.sleep(0.05)


def shell_status(master):
    """The status of the shell's last command, read after its prompt, never from the command's echo."""
    os.write(master, b'echo "status=$?"\n')
    output = read_until(master, b"\nstatus=", 10)
    output = read_until(master, b"PROMPT> ", 10, output[output.index(b"\nstatus="):])
    return lines_of(output.replace(b"\r", b""), "status")


class Started:
    """A probe started one way, in a session of its own, that has said READY."""

    def __init__(self, command, env=None):
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, env=env or caller_env(), start_new_session=True)
        self.output = read_until(self.process.stdout.fileno(), b"READY", 30)
        self.program = int([line for line in self.output.decode().splitlines() if line.startswith("PID=")][-1][4:])

    def end(self, seconds):
        """The started process's raw status, or None when it has not ended within seconds."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            pid, raw = os.waitpid(self.process.pid, os.WNOHANG)
            if pid:
                # What the program said; it may outlive what was started and keep the pipe.
                while select.select([self.process.stdout], [], [], 0.05)[0]:
                    chunk = os.read(self.process.stdout.fileno(), 65536)
                    if not chunk:
                        break
                    self.output += chunk
                self.process.returncode = 0
                return raw
            time.sleep(0.01)
        return None

    def close(self):
        for pid in (self.program, self.process.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            os.waitpid(self.process.pid, 0)
        except ChildProcessError:
            pass
        self.process.returncode = 0
        self.process.stdout.close()


class Conduct:
    """The rows; mixed into the launcher's cases (ide_launcher_test.Cases)."""

    def _ways(self, *only):
        gdb = ["gdb", "-q", "-nx", "-batch", "-x", os.path.join(self.ide_dir, "ide.gdb"), "--args"]
        ways = {"direct": [], "launcher": [self.ide_run], "gdb": gdb}
        return {way: prefix for way, prefix in ways.items() if not only or way in only}

    def _check(self, label, observed, reference="direct"):
        """Prints the row and records it as failed unless the launcher's column equals the reference's."""
        print(f"--- row: {label}", flush=True)
        for way, value in observed.items():
            mark = " (reference)" if way == reference else ""
            print(f"    {way}{mark}: {value}", flush=True)
        if observed["launcher"] != observed[reference]:
            self._failures.append(f"[{label}] launcher {observed['launcher']!r}, {reference} {observed[reference]!r}")

    def _in_bash(self, label, mode, session):
        """session(terminal, command, output so far, the shell's group) in an interactive bash on
        a terminal of its own, for the probe in mode started directly and
        through the launcher; each what it saw."""
        observed = {}
        for way, prefix in self._ways("direct", "launcher").items():
            command = " ".join(prefix + [self.probe2, mode]).encode()
            env = dict(caller_env(), PS1="PROMPT> ", TERM="dumb")
            try:
                with on_terminal(["bash", "--norc", "--noprofile", "-i"], env) as master:
                    output = read_until(master, b"PROMPT> ", 30)
                    observed[way] = session(master, command, output, os.tcgetpgrp(master))
            except Failure as error:
                observed[way] = [str(error)[:200]]
                self._failures.append(f"[{label}] {way}: {error}")
        self._check(label, observed)

    def _begin(self):
        self._failures = []
        self.probe2 = os.path.join(os.path.dirname(self.probe), "conduct_probe")

    def _end(self):
        if self._failures:
            raise Failure("; ".join(self._failures))

    def conduct_cpu_set(self):
        """The caller's CPU set from the program's first instruction, and a
        program that pins itself in a constructor stays pinned."""
        self._begin()
        caller = sorted(os.sched_getaffinity(0))
        chosen = caller[:2] if len(caller) > 2 else caller
        os.sched_setaffinity(0, chosen)
        try:
            for mode in ("cpus", "pin"):
                observed = {}
                for way, prefix in self._ways().items():
                    seen = collections.Counter()
                    for _ in range(100 if way == "launcher" else 5):
                        status, out, _ = raw_run(prefix + [self.probe2, mode])
                        seen[(shown(status),) + lines_of(out, "CPUS_AT_START", "CPUS_LATER")] += 1
                    observed[way] = sorted(seen)
                self._check(f"{mode}, caller on CPUs {chosen}", observed)
        finally:
            os.sched_setaffinity(0, caller)
        self._end()

    def conduct_launcher_killed(self):
        """SIGKILL to the process that was started (an IDE's stop button,
        after SIGTERM) ends the program too, as gdb's death ends its
        program."""
        self._begin()
        observed = {}
        for way, prefix in self._ways().items():
            seen = collections.Counter()
            for _ in range(5):
                started = Started(prefix + [self.probe2, "wait"])
                try:
                    os.kill(started.process.pid, signal.SIGKILL)
                    started.end(10)
                    seen["the program ended" if program_gone(started.program, 5) else "the program runs on"] += 1
                finally:
                    started.close()
            observed[way] = sorted(seen)
        self._check("SIGKILL to the started process", observed, reference="gdb")
        self._end()

    def conduct_signals_once(self):
        """Each signal reaches the program once, whoever sent it to whom: to
        the started process's group (kill -- -PGID), to the started process,
        through timeout, Ctrl+C on the terminal. gdb is left out where the
        signal is gdb's own."""
        self._begin()
        count = [self.probe2, "count", str(int(signal.SIGTERM)), "150"]
        rows = [("SIGTERM to the group (kill -- -PGID)", lambda s: os.killpg(s.process.pid, signal.SIGTERM), 20),
                ("SIGTERM to the started process", lambda s: os.kill(s.process.pid, signal.SIGTERM), 10),
                ("SIGTERM to the program", lambda s: os.kill(s.program, signal.SIGTERM), 10)]
        for label, send, runs in rows:
            observed = {}
            for way, prefix in self._ways("direct", "launcher").items():
                seen = collections.Counter()
                for _ in range(runs):
                    started = Started(prefix + count)
                    try:
                        send(started)
                        seen[(shown(started.end(10)),) + lines_of(started.output, "COUNT")] += 1
                    finally:
                        started.close()
                observed[way] = sorted(seen)
            self._check(label, observed)
        # timeout signals its child, then its own group: two sends, which
        # timing merges into one or not, in a direct run too. With
        # --foreground it signals its child alone: one.
        for label, options in (("timeout -s TERM", []), ("timeout --foreground -s TERM", ["--foreground"])):
            observed = {}
            for way, prefix in self._ways("direct", "launcher").items():
                seen = collections.Counter()
                for _ in range(10):
                    # A run whose program had not set up its handler when the
                    # time ran out (a loaded emulated machine) measured the
                    # start, not the signal: it is run again.
                    for _ in range(5):
                        status, out, _ = raw_run(["timeout"] + options + ["-s", "TERM", "0.3"] + prefix + count)
                        if b"READY" in out:
                            break
                    counts = lines_of(out, "COUNT")
                    if not options and counts in (("COUNT=1",), ("COUNT=2",)):
                        counts = ("COUNT=1 or 2",)
                    seen[(shown(status),) + counts] += 1
                observed[way] = sorted(seen)
            self._check(label, observed)
        # The terminal's Ctrl+C, for the program in its foreground.
        sigint = [self.probe2, "count", str(int(signal.SIGINT)), "150"]
        observed = {}
        for way, prefix in self._ways().items():
            seen = collections.Counter()
            for _ in range(5):
                with on_terminal(prefix + sigint, caller_env()) as master:
                    # The terminal's flush on Ctrl+C discards what it has not
                    # passed on yet; where it runs late (a loaded emulated
                    # machine) that can be the count, written after it.
                    attributes = termios.tcgetattr(master)
                    attributes[3] |= termios.NOFLSH
                    termios.tcsetattr(master, termios.TCSANOW, attributes)
                    output = read_until(master, b"READY", 30)
                    foreground = os.tcgetpgrp(master)
                    os.write(master, b"\x03")
                    sent = time.monotonic()
                    ended = "no count within 10 s"
                    while b"COUNT=" not in output and time.monotonic() < sent + 10:
                        if select.select([master], [], [], 0.1)[0]:
                            try:
                                output += os.read(master, 65536)
                            except OSError:
                                ended = "the terminal closed"
                                break
                    counts = lines_of(output.replace(b"\r", b"").replace(b"^C", b""), "COUNT")
                    if not counts:
                        program = int(lines_of(output.replace(b"\r", b""), "PID")[-1][4:])
                        print(f"    {way}: {ended} after {time.monotonic() - sent:.2f} s; the terminal's group was "
                              f"{foreground} at Ctrl+C, the program {program}: {process_state(program)}; "
                              f"output {output[-200:]!r}", flush=True)
                    seen[counts] += 1
            observed[way] = sorted(seen)
        self._check("Ctrl+C on the terminal", observed)
        self._end()

    def conduct_stops(self):
        """Stops and continues sent by anyone to anything of the launch
        (a system monitor, kill) never hang it: then SIGTERM to the program
        ends the started process with SIGTERM, as in a direct run."""
        self._begin()
        sequences = [
            ("SIGSTOP, SIGCONT to the program", [("program", signal.SIGSTOP), ("program", signal.SIGCONT)]),
            ("SIGTSTP, SIGCONT to the program", [("program", signal.SIGTSTP), ("program", signal.SIGCONT)]),
            ("SIGSTOP twice, SIGCONT to the program",
             [("program", signal.SIGSTOP), ("program", signal.SIGSTOP), ("program", signal.SIGCONT)]),
            ("SIGSTOP, SIGCONT to the started process", [("started", signal.SIGSTOP), ("started", signal.SIGCONT)]),
            ("SIGSTOP, SIGCONT to the started process's group",
             [("group", signal.SIGSTOP), ("group", signal.SIGCONT)]),
            ("SIGSTOP to the program, SIGCONT to the started process, then to the program",
             [("program", signal.SIGSTOP), ("started", signal.SIGCONT), ("program", signal.SIGCONT)]),
        ]
        for label, steps in sequences:
            observed = {}
            for way, prefix in self._ways("direct", "launcher").items():
                seen = collections.Counter()
                for _ in range(3):
                    started = Started(prefix + [self.probe2, "wait"])
                    try:
                        for target, sig in steps:
                            if target == "program":
                                os.kill(started.program, sig)
                            elif target == "started":
                                os.kill(started.process.pid, sig)
                            else:
                                os.killpg(started.process.pid, sig)
                            time.sleep(0.05)
                        os.kill(started.program, signal.SIGTERM)
                        seen[shown(started.end(5))] += 1
                    finally:
                        started.close()
                observed[way] = sorted(seen)
            self._check(label, observed)
        self._end()

    def conduct_job_control(self):
        """An interactive shell's job control, as today: Ctrl+Z stops the
        job ("Stopped"), fg continues it with the terminal, Ctrl+C then ends
        the program and the shell sees 130; a job that reads the terminal from
        the background stops (SIGTTIN) until fg gives it the terminal; a
        script reads its terminal after the program."""
        self._begin()

        def stop_fg_interrupt(master, command, output, shell):
            os.write(master, command + b"\n")
            output = read_until(master, b"READY", 30, output)
            os.write(master, b"\x1a")
            output = read_until(master, b"Stopped", 10, output)
            read_until(master, b"PROMPT> ", 10, output[output.index(b"Stopped"):])
            os.write(master, b"fg\n")
            read_until(master, command, 10, b"")
            given_away(master, shell)
            os.write(master, b"\x03")
            read_until(master, b"PROMPT> ", 10, b"")
            return ["Stopped", shell_status(master)]

        def read_from_background(master, command, output, shell):
            os.write(master, b"set -b; " + command + b" &\n")
            output = read_until(master, b"Stopped", 10, output)
            stopped = output[output.index(b"Stopped"):].split(b"  ")[0].split(b"\r")[0]
            os.write(master, b"fg\n")
            output = read_until(master, command, 10, b"")
            given_away(master, shell)
            os.write(master, b"typed\n")
            output = read_until(master, b"LINE=", 10, output)
            output = read_until(master, b"PROMPT> ", 10, output[output.index(b"LINE="):])
            return [stopped.decode(errors="replace").strip(), lines_of(output.replace(b"\r", b""), "LINE"),
                    shell_status(master)]

        self._in_bash("Ctrl+Z, fg, Ctrl+C in bash -i", "wait", stop_fg_interrupt)
        self._in_bash("PROGRAM & reading the terminal in bash -i, then fg", "read", read_from_background)
        # A script in a terminal reads it after the program: the terminal is
        # its own again, not left with the program's ended group.
        observed = {}
        for way, prefix in self._ways("direct", "launcher").items():
            command = " ".join(prefix + [self.probe2, "exit", "0"]) + "; read line; echo got=$line"
            try:
                with on_terminal(["sh", "-c", command], caller_env()) as master:
                    output = read_until(master, b"PID=", 30)
                    time.sleep(0.3)
                    os.write(master, b"typed\n")
                    output = read_until(master, b"got=", 10, output)
                    output = read_until(master, b"\n", 10, output[output.index(b"got="):])
                    observed[way] = lines_of(output.replace(b"\r", b""), "got")
            except Failure as error:
                observed[way] = str(error)[:200]
                self._failures.append(f"[sh -c 'PROGRAM; read line'] {way}: {error}")
        self._check("sh -c 'PROGRAM; read line' in a terminal", observed)
        self._end()

    def conduct_ignored_sigchld(self):
        """A caller that ignores SIGCHLD: the program inherits that, and the
        caller gets the program's status."""
        self._begin()
        observed = {}
        for way, prefix in self._ways("direct", "launcher").items():
            status, out, err = raw_run(prefix + [self.probe2, "ids", "7"],
                                       preexec=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN))
            observed[way] = (shown(status),) + lines_of(out, "SigIgn")
        self._check("SIGCHLD ignored by the caller", observed)
        self._end()

    def conduct_traceme(self):
        """A program that makes its parent its tracer (PTRACE_TRACEME) takes
        its own signal, reaps its child and execs, and its status is its
        own. A direct run hangs (its parent never resumes it); gdb's answer,
        where the call fails, is the reference: all but that call's result."""
        self._begin()
        observed = {}
        for way, prefix in self._ways().items():
            status, out, _ = raw_run(prefix + [self.probe2, "traceme"], seconds=5 if way == "direct" else 20)
            observed[way] = (shown(status),) + lines_of(out, "HANDLED", "CHILD")
        self._check("PTRACE_TRACEME, then a signal, a child and an exec", observed, reference="gdb")
        self._end()

    def conduct_core_dump(self):
        """A program that dumps core: the caller sees the core flag (a shell
        prints "(core dumped)"), and the one core file beside it is the
        program's."""
        self._begin()
        with open("/proc/sys/kernel/core_pattern") as f:
            pattern = f.read().strip()
        print(f"core pattern: {pattern}")

        def unlimited():
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

        observed = {}
        for way, prefix in self._ways("direct", "launcher").items():
            folder = os.path.join(self.workdir, f"core-{way}")
            os.makedirs(folder)
            status, _, err = raw_run(prefix + [self.probe2, "abort"], cwd=folder, preexec=unlimited)
            cores = collections.Counter()
            for path in glob.glob(os.path.join(folder, "core*")):
                with open(path, "rb") as f:
                    head = f.read(1 << 16)
                cores["the program's core" if b"conduct_probe" in head else "another core"] += 1
            observed[way] = (shown(status),) + (tuple(sorted(cores.items())) if not pattern.startswith("|") else ())
            shutil.rmtree(folder)
        self._check("abort() with RLIMIT_CORE unlimited", observed)
        self._end()

    def conduct_limits(self):
        """Limits the caller set that the program itself fits in: an 80 MiB
        program under ulimit -v 65536, and ulimit -n 4."""
        self._begin()
        big = os.path.join(self.workdir, "big-program")
        with open(self.probe2, "rb") as src, open(big, "wb") as dst:
            dst.write(src.read())
            dst.truncate(80 << 20)
        os.chmod(big, 0o755)
        rows = [("80 MiB program, ulimit -v 65536", big, resource.RLIMIT_AS, 64 << 20),
                ("ulimit -n 4", self.probe2, resource.RLIMIT_NOFILE, 4)]
        for label, program, limit, value in rows:
            observed = {}
            for way, prefix in self._ways("direct", "launcher").items():
                status, out, err = raw_run(prefix + [program, "ids", "3"],
                                           preexec=lambda: resource.setrlimit(limit, (value, value)))
                observed[way] = (shown(status),) + lines_of(out, "EUID", "SigIgn")
                if err:
                    print(f"    {way} said: {err.decode(errors='replace').strip()}")
            self._check(label, observed)
        self._end()

    def conduct_path_search(self):
        """A name found through PATH as bash finds it: a file that cannot be
        run first on PATH is refused (126) when nothing later can be run,
        and passed over when something can."""
        self._begin()
        first = os.path.join(self.workdir, "path-first")
        second = os.path.join(self.workdir, "path-second")
        os.makedirs(first)
        os.makedirs(second)
        name = "idelaunch-conduct-probe"
        with open(os.path.join(first, name), "w") as f:
            f.write("not runnable\n")
        os.chmod(os.path.join(first, name), 0o644)
        env = dict(caller_env(), PATH=f"{first}:{second}:/usr/bin:/bin")
        for label, runnable in (("only a file that cannot be run", False), ("a runnable one after it", True)):
            if runnable:
                shutil.copy(self.probe2, os.path.join(second, name))
            observed = {}
            for way, command in (("direct", ["bash", "-c", f'{name} "$@"', name, "exit", "4"]),
                                 ("launcher", [self.ide_run, name, "exit", "4"])):
                status, _, err = raw_run(command, env=env)
                observed[way] = shown(status)
            self._check(label, observed)
        self._end()

    def conduct_execfn(self):
        """The program's own path (AT_EXECFN) is the one it was started by,
        and names a file it can run."""
        self._begin()
        bin_dir = os.path.join(self.workdir, "execfn-bin")
        os.makedirs(bin_dir)
        os.symlink(self.probe2, os.path.join(bin_dir, "idelaunch-execfn"))
        env = dict(caller_env(), PATH=f"{bin_dir}:/usr/bin:/bin")
        for label, program in (("a path", self.probe2), ("a name found through PATH", "idelaunch-execfn")):
            observed = {}
            for way, prefix in self._ways().items():
                command = prefix + [program, "execfn"]
                if way == "direct":
                    command = ["bash", "-c", 'exec "$@"', "bash"] + command
                status, out, _ = raw_run(command, env=env)
                observed[way] = (shown(status),) + lines_of(out, "EXECFN", "EXECFN_RUNS")
            self._check(label, observed)
        self._end()

    def conduct_set_user_id(self):
        """A set-user-ID program keeps its privilege where the tracer may let
        it (root) and then no warning is printed; a user's launch drops it,
        as under gdb, with the warning."""
        if os.geteuid() != 0:
            pytest.skip("needs root, to make set-user-ID files and run as another user")
        self._begin()
        os.chmod(self.workdir, 0o755)
        other = os.path.join(self.workdir, "setuid-other")
        shutil.copy(self.probe2, other)
        os.chown(other, 65534, 65534)
        os.chmod(other, 0o4755)
        root = os.path.join(self.workdir, "setuid-root")
        shutil.copy(self.probe2, root)
        os.chmod(root, 0o4755)
        user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        rows = [("root runs another user's set-user-ID program", [], other, "direct"),
                ("a user runs a set-user-ID root program", user, root, "gdb")]
        for label, as_user, program, reference in rows:
            observed = {}
            warned = {}
            for way, prefix in self._ways().items():
                status, out, err = raw_run(as_user + prefix + [program, "ids", "0"], env=dict(caller_env(), HOME="/"))
                observed[way] = (shown(status),) + lines_of(out, "EUID")
                warned[way] = b"set-user-ID" in err
            self._check(label, observed, reference)
            print(f"    warning printed by the launcher: {warned['launcher']}")
            if warned["launcher"] != (reference == "gdb"):
                self._failures.append(f"[{label}] the launcher {'did not warn' if reference == 'gdb' else 'warned'}")
        self._end()


CONDUCT_CASES = [name for name in vars(Conduct) if name.startswith("conduct_")]
