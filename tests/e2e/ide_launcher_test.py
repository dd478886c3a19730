#!/usr/bin/python3
"""Checks the IDE launcher (ide/run and the debugger command files) with
launch_probe, which prints what it was started with and exits with argv[1].

usage: ide_launcher_test.py --probe PATH --ide-dir DIR CASE
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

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


class Cases:
    def __init__(self, probe, ide_dir, workdir):
        self.probe, self.ide_dir, self.workdir = probe, ide_dir, workdir
        self.ide_run = os.path.join(ide_dir, "run")

    def env_file(self, name, lines):
        path = os.path.join(self.workdir, name)
        with open(path, "w", newline="") as f:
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

    def lldb(self):
        lldb = shutil.which("lldb")
        if lldb is None:
            print("lldb is not installed; skipping")
            return SKIP
        for probe in (self.probe, self.stripped_probe()):
            result = run([lldb, "-b", "-s", os.path.join(self.ide_dir, "ide.lldb"), "--", probe, "0"],
                         caller_env(CALLER_VARIABLE="kept"))
            expect(reported(result), {"IsRunFromIde": "1", "CALLER_VARIABLE": "kept"})
        return 0


CASES = [name for name in vars(Cases) if not name.startswith("_") and name not in ("env_file", "stripped_probe")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--ide-dir", required=True)
    parser.add_argument("case", choices=CASES)
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix="idelaunch-launcher-")
    try:
        cases = Cases(os.path.abspath(args.probe), os.path.abspath(args.ide_dir), workdir)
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
