#!/usr/bin/python3
"""Checks ./run's own part: its options, and tools/check-display, which it
asks before starting a program (a display that does not answer is named,
instead of the toolkit's abort).

usage: run_script_test.py --source-dir DIR CASE
"""

import argparse
import os
import subprocess
import sys
import tempfile

TIMEOUT = 60


class Failure(Exception):
    pass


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("case", choices=CASES)
    args = parser.parse_args()
    try:
        CASES[args.case](os.path.abspath(args.source_dir))
    except (Failure, subprocess.SubprocessError) as error:
        print(f"FAILED: {error}")
        return 1
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
