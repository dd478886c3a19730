#!/usr/bin/python3
# Turns the JUnit XML the emulated ARM machine printed into the results file, one test case per launcher case.
"""usage: vm_results.py OUTPUT JUNIT CASE...

OUTPUT is the machine's console: pytest's JUnit XML of the cases' run, between
a line "@@junit" and a line "@@end". Each CASE is the result of test_case[CASE]
in it; a case without a result (the machine stopped, timed out, or printed no
XML) fails. Exits 1 unless every case passed or was skipped.
"""

import sys
import xml.etree.ElementTree as ET

SUITE = "e2e.aarch64.launcher"


def read_results(text):
    """{case: its <testcase> element} from the XML between the markers, or {} where there is none."""
    lines = text.splitlines()
    try:
        start = lines.index("@@junit")
        end = lines.index("@@end", start)
    except ValueError:
        return {}
    try:
        root = ET.fromstring("\n".join(lines[start + 1:end]).strip())
    except ET.ParseError:
        return {}
    results = {}
    for case in root.iter("testcase"):
        name = case.get("name", "")
        if name.startswith("test_case[") and name.endswith("]"):
            results[name[len("test_case["):-1]] = case
    return results


def write_junit(results, cases, path):
    """Writes the JUnit file; returns whether every case passed or was skipped."""
    suite = ET.Element("testsuite", name=SUITE, tests=str(len(cases)))
    good = True
    for name in cases:
        found = results.get(name)
        case = ET.SubElement(suite, "testcase", classname=SUITE, name=name,
                             time=found.get("time", "0") if found is not None else "0")
        if found is None:
            good = False
            ET.SubElement(case, "failure", message="no result from the emulated machine")
            continue
        for outcome in found:
            if outcome.tag in ("failure", "error", "skipped"):
                case.append(outcome)
                good = good and outcome.tag == "skipped"
    ET.ElementTree(suite).write(path, encoding="utf-8", xml_declaration=True)
    return good


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[0], errors="replace") as f:
        results = read_results(f.read())
    return 0 if write_junit(results, argv[2:], argv[1]) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
