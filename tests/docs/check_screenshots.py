#!/usr/bin/python3
"""Takes every picture in docs/screenshots afresh, as tools/screenshots and
tests/win32/run-under-wine --shots take them, and compares each with the one
committed, pixel for pixel. Only the title-bar icon may differ (the window
manager scales it); on Wayland the compositor places the main window where
it likes, so that window is looked for wherever it is, and must be drawn the
same. A committed picture that is no longer taken, or a taken one that is not
committed, fails too. Each committed picture a test, beside the taking itself
and the pictures taken that are not committed.

usage: python3 -m pytest tests/docs/check_screenshots.py [--system linux|windows] [--build-dir DIR] [--stage DIR]
       tests/docs/check_screenshots.py linux|windows BUILD_DIR [STAGE_DIR]   (the same, by hand)
"""

import json
import os
import re
import subprocess
import sys
import tempfile

import pytest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COMMITTED = os.path.join(REPO, "docs", "screenshots")
CORNER = 4


class Picture:
    def __init__(self, path):
        size = subprocess.run(["identify", "-format", "%w %h", path + "[0]"],
                              capture_output=True, text=True, check=True).stdout.split()
        self.width, self.height = map(int, size)
        data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        stride = 4 * self.width
        self.rows = [data[y * stride:(y + 1) * stride] for y in range(self.height)]

    def pixel(self, x, y):
        return self.rows[y][4 * x:4 * x + 4]


def differing(a, b, skip=lambda x, y: False):
    """The pixels (x, y) where two pictures of one size differ."""
    found = []
    for y in range(a.height):
        if a.rows[y] == b.rows[y]:
            continue
        for x in range(a.width):
            if a.pixel(x, y) != b.pixel(x, y) and not skip(x, y):
                found.append((x, y))
    return found


def inside(rect, x, y):
    left, top, width, height = rect
    return left <= x < left + width and top <= y < top + height


def icon_box(name):
    """Where the title bar's icon is drawn: by IceWM (scaled with the desktop) or by Wine."""
    if name.startswith("win32-"):
        return (16, 15, 20, 20)
    scale = re.search(r"-scale(\d+(?:_\d+)?)\.png$", name)
    s = float(scale.group(1).replace("_", ".")) if scale else 1.0
    return (round(4 * s), round(4 * s), round(19 * s), round(19 * s))


def find_window(picture, window, rect, covered):
    """Where the pixels of window (cut from the fresh screen at rect) are in
    picture, leaving out what the windows above it (covered, which stay in
    place) hide, there or here."""
    def hidden(x, y, left, top):
        # The rounded corners of the frame Qt draws let the desktop through.
        if min(x, window.width - 1 - x) < CORNER and min(y, window.height - 1 - y) < CORNER:
            return True
        return any(inside(c, left + x, top + y) or inside(c, rect[0] + x, rect[1] + y) for c in covered)
    anchors = [y for y in range(window.height)
               if not any(inside(c, rect[0] + x, rect[1] + y) for c in covered for x in (0, window.width - 1))]
    tried = set()
    for anchor in anchors[:8]:
        line = window.rows[anchor]
        for y in range(anchor, picture.height - window.height + anchor + 1):
            start = picture.rows[y].find(line)
            while start >= 0:
                left, top = start // 4, y - anchor
                if start % 4 == 0 and (left, top) not in tried:
                    tried.add((left, top))
                    if all(window.pixel(x, wy) == picture.pixel(left + x, top + wy)
                           for wy in range(window.height) for x in range(window.width)
                           if not hidden(x, wy, left, top)):
                        return left, top
                start = picture.rows[y].find(line, start + 1)
    return None


def cut(picture, rect):
    left, top, width, height = rect
    piece = Picture.__new__(Picture)
    piece.width, piece.height = width, height
    piece.rows = [row[4 * left:4 * (left + width)] for row in picture.rows[top:top + height]]
    return piece


def compare(name, fresh_dir):
    committed = Picture(os.path.join(COMMITTED, name))
    fresh = Picture(os.path.join(fresh_dir, name))
    if (committed.width, committed.height) != (fresh.width, fresh.height):
        return (f"{fresh.width}x{fresh.height} now, {committed.width}x{committed.height} committed")
    skip = lambda x, y: False
    views_file = os.path.join(fresh_dir, name + ".views.json")
    if os.path.exists(views_file):
        with open(views_file) as f:
            views = json.load(f)  # top-level windows, topmost first
        placed = [v for v in views if v["title"] == "Form1"]
        if len(placed) != 1:
            return f"the fresh screen has {len(placed)} main windows"
        main = placed[0]
        covered = [tuple(v["rect"]) for v in views[:views.index(main)]]
        rect = tuple(main["rect"])
        found = find_window(committed, cut(fresh, rect), rect, covered)
        if found is None:
            return "the main window, as drawn now, is nowhere in the committed picture"
        then = (found[0], found[1], rect[2], rect[3])

        def skip(x, y):
            return (inside(rect, x, y) or inside(then, x, y)) and not any(inside(c, x, y) for c in covered)
    pixels = differing(committed, fresh, skip)
    if not pixels:
        return None
    icon = icon_box(name)
    outside = [p for p in pixels if not inside(icon, *p)]
    if not outside:
        print(f"  {name}: {len(pixels)} pixels of the title-bar icon differ, allowed")
        return None
    xs, ys = [x for x, _ in outside], [y for _, y in outside]
    return (f"{len(outside)} pixels differ, within x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)}; "
            f"the fresh picture is {os.path.join(fresh_dir, name)}")


def take_linux(build_dir, out):
    """The three sets side by side, each on a private display of its own."""
    runs = []
    for name, options in (("scale1", ["--scale", "1"]), ("scale2", ["--scale", "2"]), ("wayland", ["--wayland"])):
        with open(os.path.join(out, name + ".log"), "w") as log:
            runs.append(subprocess.Popen([sys.executable, os.path.join(REPO, "tools", "screenshots"), *options,
                                          "--out", out, build_dir], stdout=log, stderr=subprocess.STDOUT))
    return [run.wait(timeout=600) for run in runs]


def take_windows(build_dir, stage, out):
    with open(os.path.join(out, "wine.log"), "w") as log:
        return [subprocess.run([os.path.join(REPO, "tests", "win32", "run-under-wine"), build_dir, stage,
                                "--shots", out], stdout=log, stderr=subprocess.STDOUT, timeout=600).returncode]


def ours(system, name):
    return name.startswith("win32-") == (system == "windows")


def committed_pictures(system):
    return sorted(n for n in os.listdir(COMMITTED) if n.endswith(".png") and ours(system, n))


@pytest.fixture(scope="module")
def taken(pytestconfig):
    """The pictures taken afresh once for the module: the folder they are in and each run's exit status."""
    system = pytestconfig.getoption("system")
    build_dir = os.path.abspath(pytestconfig.getoption("build_dir") or os.path.join(REPO, "build", "default"))
    out = tempfile.mkdtemp(prefix="screenshots-")
    if system == "linux":
        statuses = take_linux(build_dir, out)
    else:
        statuses = take_windows(build_dir, harness.required_path(pytestconfig, "stage"), out)
    return out, statuses


def test_pictures_taken(taken, pytestconfig):
    out, statuses = taken
    if any(statuses):
        for log in sorted(f for f in os.listdir(out) if f.endswith(".log")):
            with open(os.path.join(out, log), errors="replace") as f:
                print(f"--- {log}\n{f.read()}")
    assert not any(statuses), f"taking the {pytestconfig.getoption('system')} pictures (exit statuses {statuses})"


def test_none_taken_uncommitted(taken):
    out, _ = taken
    uncommitted = sorted(n for n in os.listdir(out) if n.endswith(".png") and not os.path.exists(os.path.join(COMMITTED, n)))
    assert not uncommitted, f"taken, but not committed: {', '.join(uncommitted)}"


def pytest_generate_tests(metafunc):
    if "name" in metafunc.fixturenames:
        metafunc.parametrize("name", committed_pictures(metafunc.config.getoption("system")))


def test_picture(name, taken):
    out, _ = taken
    assert os.path.exists(os.path.join(out, name)), f"{name}: committed, but no longer taken"
    problem = compare(name, out)
    assert problem is None, f"{name} as committed: {problem}"


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("linux", "windows") or (sys.argv[1] == "windows") != (len(sys.argv) == 4):
        print(__doc__.split("usage:")[1].strip(), file=sys.stderr)
        return 2
    options = [f"--system={sys.argv[1]}", f"--build-dir={sys.argv[2]}"]
    options += [f"--stage={sys.argv[3]}"] if len(sys.argv) == 4 else []
    return harness.run_module(__file__, "test_picture", [], options)


if __name__ == "__main__":
    sys.exit(main())
