#!/usr/bin/python3
"""Runs a Win32 test program that prints a PASS or FAIL line a check (ui_driver)
and writes those lines as JUnit XML, one test case a line, for the runner.

usage: pass_lines_junit.py XML_PATH SUITE -- COMMAND [ARGUMENT...]
Fails when a check failed, or the program ended badly whatever it printed."""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    path, suite, command = sys.argv[1], sys.argv[2], sys.argv[4:]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = run.stdout.decode("utf-8", "replace")
    sys.stdout.write(output)
    cases = []
    for line in output.splitlines():
        line = line.rstrip("\r")
        if line.startswith("PASS "):
            cases.append((line[5:], None))
        elif line.startswith("FAIL "):
            cases.append((line[5:].split(": ", 1)[0], line[5:]))
    # A program that died or hung fails as a whole, whatever it printed; one
    # that prints no such lines is one case, its exit status.
    if run.returncode != 0 and not any(failure for _, failure in cases):
        cases.append(("the program ends well", f"exit status {run.returncode}"))
    elif not cases:
        cases.append((suite, None))
    failures = sum(1 for _, failure in cases if failure)
    root = ET.Element("testsuites", tests=str(len(cases)), failures=str(failures), errors="0", skipped="0")
    group = ET.SubElement(root, "testsuite", name=suite, tests=str(len(cases)), failures=str(failures),
                          errors="0", skipped="0")
    for name, failure in cases:
        case = ET.SubElement(group, "testcase", name=name, classname=suite)
        if failure:
            ET.SubElement(case, "failure", message=failure)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    ET.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
