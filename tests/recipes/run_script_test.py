#!/usr/bin/python3
"""Checks ./run's own part: its options, and tools/check-display, which it
asks before starting a program (a display that does not answer is named,
instead of the toolkit's abort).

usage: python3 -m pytest tests/recipes/run_script_test.py[::test_case[CASE]] --source-dir DIR
"""

import os
import subprocess
import sys
import tempfile

import pytest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import Failure  # noqa: E402

TIMEOUT = 60


def run(command, env, cwd):
    print("$ " + " ".join(command), flush=True)
    result = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=TIMEOUT)
    print(f"status {result.returncode}; stderr: {result.stderr.strip()}", flush=True)
    return result


def display_check(source):
    check = os.path.join(source, "tools", "check-display")
    base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    rows = [("no display set", {}, "DISPLAY and WAYLAND_DISPLAY are unset"),
            ("a display no server answers", {"DISPLAY": ":93"}, "No X server answers on DISPLAY=:93")]
    for label, extra, text in rows:
        result = run([check], dict(base, **extra), source)
        if result.returncode != 1 or text not in result.stderr:
            raise Failure(f"[{label}] expected status 1 and {text!r}")
    # A server that answers passes.
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        result = run([check], dict(base, DISPLAY=f":{number}"), source)
        if result.returncode != 0:
            raise Failure("a display that answers was refused")
    finally:
        server.terminate()
        server.wait(timeout=TIMEOUT)


def options(source):
    """Bad options stop ./run before it installs or builds anything."""
    rows = [("no program", []), ("unknown program", ["notaprogram"]), ("unknown option", ["--frobnicate", "rootmacro"]),
            ("--env-file without --ide", ["--env-file", "x.env", "rootmacro"]),
            ("--env-file without a file", ["--ide", "rootmacro", "--env-file"]),
            ("two programs", ["rootmacro", "buildnote"])]
    for label, args in rows:
        result = run([os.path.join(source, "run")] + args, dict(os.environ), tempfile.gettempdir())
        if result.returncode != 2 or "usage: ./run [--ide [--env-file FILE]] PROGRAM" not in result.stderr:
            raise Failure(f"[{label}] expected the usage and status 2")


CASES = {"display_check": display_check, "options": options}


@pytest.mark.parametrize("case", list(CASES))
def test_case(case, pytestconfig):
    CASES[case](harness.required_path(pytestconfig, "source_dir"))
