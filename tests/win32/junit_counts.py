#!/usr/bin/python3
"""Counts a ctest run's results from its JUnit XML (ctest --output-junit), each
test that wrote its own report in RESULTS_DIR/<test name>.xml counted by the
cases in it. Prints "N passed, N failed, N skipped".

usage: junit_counts.py CTEST_JUNIT RESULTS_DIR"""
import os
import sys
import xml.etree.ElementTree as ET


def cases(path):
    """(passed, failed, skipped) of one JUnit file's test cases."""
    passed = failed = skipped = 0
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.find("failure") is not None or case.find("error") is not None:
            failed += 1
        elif case.find("skipped") is not None or case.get("status") in ("notrun", "skipped"):
            skipped += 1
        else:
            passed += 1
    return passed, failed, skipped


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    totals = [0, 0, 0]
    for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
        failed = case.find("failure") is not None or case.find("error") is not None
        skipped = case.find("skipped") is not None or case.get("status") in ("notrun", "disabled")
        own = os.path.join(sys.argv[2], case.get("name") + ".xml")
        if not skipped and os.path.exists(own):
            p, f, s = cases(own)
            # A program that failed with no failing case of its own died or hung.
            if failed and f == 0:
                f = 1
            totals = [totals[0] + p, totals[1] + f, totals[2] + s]
        elif failed:
            totals[1] += 1
        elif skipped:
            totals[2] += 1
        else:
            totals[0] += 1
    print(f"{totals[0]} passed, {totals[1]} failed, {totals[2]} skipped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
