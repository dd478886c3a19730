#!/usr/bin/python3
"""codepage_differences.py LINUX_TABLE WINDOWS_TABLE: prints how many entries of
the two conversion tables differ, first those Linux decodes on purpose unlike
Wine, then the others, and the first few of the others.

The one deliberate difference, UTF-8 only: where the end of the text cuts a
sequence short, Wine ends the text with one U+FFFD and drops whatever followed
the lead; Linux gives the same U+FFFD for the lead and its continuation bytes
and decodes the rest, so that the text's last characters are not lost."""

import sys


def load(path):
    entries = {}
    with open(path) as table:
        next(table)
        for line in table:
            kind, key, value = (line.rstrip("\n").split(" ") + [""])[:3]
            entries[(kind, key)] = value
    return entries


def kept_after_cut(linux, key, ours, theirs):
    """Whether ours is theirs with the rest after a cut-short lead decoded."""
    if not (ours.startswith(theirs) and theirs.endswith("fffd") and len(ours) > len(theirs)):
        return False
    data = bytes.fromhex(key)
    for start in range(1, len(data)):
        if 0x80 <= data[start] <= 0xBF:
            continue
        rest = data[start:]
        # Leading ASCII (NUL included, which the table has no entry of) stands
        # for itself; the table has what comes after it.
        ascii = 0
        while ascii < len(rest) and rest[ascii] < 0x80:
            ascii += 1
        decoded = "".join(f"{b:04x}" for b in rest[:ascii])
        if ascii < len(rest):
            decoded = None if linux.get(("D", rest[ascii:].hex())) is None else decoded + linux[("D", rest[ascii:].hex())]
        if decoded == ours[len(theirs):]:
            return True
    return False


def compare(linux_path, windows_path):
    """The count of deliberate differences, and a line for each other one."""
    linux, windows = load(linux_path), load(windows_path)
    deliberate, other = 0, []
    for entry in sorted(linux.keys() | windows.keys()):
        ours, theirs = linux.get(entry), windows.get(entry)
        if ours == theirs:
            continue
        if entry[0] == "D" and ours is not None and theirs is not None and kept_after_cut(linux, entry[1], ours, theirs):
            deliberate += 1
        else:
            other.append(f"{entry[0]} {entry[1]}: Linux {ours}, Windows {theirs}")
    return deliberate, other


def main():
    deliberate, other = compare(sys.argv[1], sys.argv[2])
    print(deliberate, len(other))
    for line in other[:5]:
        print(line)


if __name__ == "__main__":
    main()
