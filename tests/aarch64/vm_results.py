#!/usr/bin/python3
# Turns the case reports the emulated ARM machine printed into a JUnit file, one test case per launcher case.
"""usage: vm_results.py OUTPUT JUNIT CASE...

OUTPUT holds "@@case NAME pass|fail|skip SECONDS" lines, each followed by the
case's output and "@@end". A case without a report (the machine stopped, or
timed out) fails. Exits 1 unless every case passed or was skipped.
"""

import sys
import xml.etree.ElementTree as ET


def read_reports(text):
    """{case: (outcome, seconds, output lines)} from the machine's console text."""
    reports, current = {}, None
    for line in text.splitlines():
        if line.startswith("@@case "):
            fields = line.split()
            if len(fields) != 4:
                continue
            _, name, outcome, seconds = fields
            current = name
            reports[name] = (outcome, seconds, [])
        elif line == "@@end":
            current = None
        elif current is not None:
            reports[current][2].append(line)
    return reports


def write_junit(reports, cases, path):
    """Writes the JUnit file; returns whether every case passed or was skipped."""
    suite = ET.Element("testsuite", name="e2e.aarch64.launcher", tests=str(len(cases)))
    good = True
    for name in cases:
        outcome, seconds, lines = reports.get(name, ("missing", "0", []))
        case = ET.SubElement(suite, "testcase", classname="e2e.aarch64.launcher", name=name, time=seconds)
        if outcome == "pass":
            continue
        if outcome == "skip":
            ET.SubElement(case, "skipped", message="\n".join(lines)[-500:])
            continue
        good = False
        message = "failed in the emulated machine" if outcome == "fail" else "no result from the emulated machine"
        ET.SubElement(case, "failure", message=message).text = "\n".join(lines)
    ET.ElementTree(suite).write(path, encoding="utf-8", xml_declaration=True)
    return good


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[0], errors="replace") as f:
        reports = read_reports(f.read())
    return 0 if write_junit(reports, argv[2:], argv[1]) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
