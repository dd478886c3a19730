#!/usr/bin/python3
"""Checks of the Debian package built by make_package.cmake: lintian, what it
holds, its computed dependencies, and its desktop entries.

usage: python3 -m pytest tests/package/package_test.py[::test_package[CHECK]] --package-dir DIR
                        [--launcher NAME] [--icon-lookup PATH] [--forbidden TEXT]...
"""

import configparser
import os
import re
import shutil
import subprocess
import sys
import tempfile
import types

import pytest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import Failure  # noqa: E402

PROGRAMS = ("rootmacro", "pathexpand", "logingate", "buildnote")
ICON_SIZES = (16, 24, 32, 48, 256)


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


def check_lintian(args):
    # An info tag is advice, not a fault; errors and warnings fail the package.
    result = run(["lintian", "--fail-on", "error,warning", "--info", "--display-info", args.deb])
    output = "\n".join(line for line in (result.stdout + result.stderr).splitlines()
                       if "root privileges" not in line)
    print(output or "(lintian said nothing)")
    if result.returncode != 0:
        raise Failure(f"lintian failed with status {result.returncode}")
    tags = re.findall(r"^([EW]): ", output, re.M)
    if tags:
        raise Failure(f"lintian reported {len(tags)} errors or warnings")


def control_field(deb, name):
    result = run(["dpkg-deb", "-f", deb, name])
    if result.returncode != 0:
        raise Failure(f"dpkg-deb -f {name}: {result.stderr.strip()}")
    return result.stdout.strip()


def elf_files(root):
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        yield path


def check_contents(args):
    root = args.root
    expected = [f"usr/bin/{p}" for p in PROGRAMS]
    expected += [f"usr/share/applications/{p}.desktop" for p in PROGRAMS]
    expected += [f"usr/share/icons/hicolor/{s}x{s}/apps/idelaunch.png" for s in ICON_SIZES]
    expected += [f"usr/bin/{args.launcher}", "usr/share/doc/idelaunch/copyright"]
    missing = [p for p in expected if not os.path.exists(os.path.join(root, p))]
    if missing:
        raise Failure("the package lacks " + ", ".join(missing))
    for program in PROGRAMS + (args.launcher,):
        if not os.access(os.path.join(root, "usr/bin", program), os.X_OK):
            raise Failure(f"usr/bin/{program} is not executable")

    depends = control_field(args.deb, "Depends")
    print(f"Depends: {depends}")
    # Computed by dpkg-shlibdeps: every library the programs link, with a version.
    for library in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6"):
        if not re.search(rf"(^|, ){re.escape(library)} \(>= [^)]+\)", depends):
            raise Failure(f"Depends names no versioned {library}; dpkg-shlibdeps did not run?")
    # Loaded at run time, so no library scan finds it.
    if not re.search(r"(^|, )qt6-qpa-plugins(,|$)", depends):
        raise Failure("Depends lacks the X11 platform plugin package qt6-qpa-plugins")

    for path in elf_files(root):
        rel = os.path.relpath(path, root)
        sections = run(["readelf", "-S", "-W", path]).stdout
        if ".debug_info" in sections or ".symtab" in sections:
            raise Failure(f"{rel} is not stripped")
        dynamic = run(["readelf", "-d", "-W", path]).stdout
        if "RPATH" in dynamic or "RUNPATH" in dynamic:
            raise Failure(f"{rel} carries a library search path:\n{dynamic}")
        if os.path.basename(path) in PROGRAMS:
            symbols = run(["nm", "-D", "--defined-only", path]).stdout
            if not re.search(r"\bdebugger_notification_level$", symbols, re.M):
                raise Failure(f"{rel} no longer exports debugger_notification_level, so no debugger can set it")
        print(f"{rel}: stripped, no search path")

    # Nothing may point back into the tree the package was built from.
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            for text in args.forbidden:
                if text.encode() in data:
                    raise Failure(f"{os.path.relpath(path, root)} holds the build path {text!r}")
    print(f"no file holds any of: {', '.join(args.forbidden)}")
    size = os.path.getsize(os.path.realpath(args.deb))
    print(f"package size: {size} bytes, installed size {control_field(args.deb, 'Installed-Size')} KiB")


def read_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser["Desktop Entry"]


def check_desktop_entries(args):
    applications = os.path.join(args.root, "usr/share/applications")
    icons = os.path.join(args.root, "usr/share/icons")
    # The hicolor theme's index comes from hicolor-icon-theme; the images
    # must come from the package alone.
    index_dir = tempfile.mkdtemp(prefix="icon-index-")
    try:
        os.makedirs(os.path.join(index_dir, "hicolor"))
        shutil.copy("/usr/share/icons/hicolor/index.theme", os.path.join(index_dir, "hicolor"))
        for program in PROGRAMS:
            path = os.path.join(applications, f"{program}.desktop")
            result = run(["desktop-file-validate", path])
            said = (result.stdout + result.stderr).strip()
            if result.returncode != 0 or said:
                raise Failure(f"desktop-file-validate {program}.desktop: {said or result.returncode}")
            entry = read_entry(path)
            print(f"{program}.desktop: valid; " + "; ".join(f"{k}={v}" for k, v in entry.items()))
            if entry.get("Type") != "Application" or entry.get("Name") != program:
                raise Failure(f"{program}.desktop does not describe the application {program}")
            exec_line = entry.get("Exec", "")
            if exec_line.split()[0:1] != [program]:
                raise Failure(f"{program}.desktop runs {exec_line!r}; it must name the program on the PATH")
            if entry.get("TryExec", program) != program:
                raise Failure(f"{program}.desktop has TryExec {entry['TryExec']!r}")
            if entry.get("StartupWMClass") != program:
                raise Failure(f"{program}.desktop has StartupWMClass {entry.get('StartupWMClass')!r}")
            comment = entry.get("Comment", "")
            if not re.fullmatch(r"[A-Z][A-Za-z ,'()-]+[a-z)]", comment):
                raise Failure(f"{program}.desktop: the comment {comment!r} is not one English line")
            if entry.get("Terminal") != "false":
                raise Failure(f"{program}.desktop does not say Terminal=false")
            icon = entry.get("Icon", "")
            if not icon or "/" in icon or icon.endswith(".png"):
                raise Failure(f"{program}.desktop: Icon={icon!r} is not a theme icon name")
            lookup = run([args.icon_lookup, icons, index_dir, "--", icon, icons])
            print(lookup.stdout + lookup.stderr, end="")
            if lookup.returncode != 0:
                raise Failure(f"the icon {icon!r} of {program}.desktop is not found by the icon theme lookup")
    finally:
        shutil.rmtree(index_dir, ignore_errors=True)


CHECKS = {"lintian": check_lintian, "contents": check_contents, "desktop_entries": check_desktop_entries}


@pytest.fixture
def package(pytestconfig):
    """The options, with the package file and the root it was unpacked into."""
    package_dir = harness.required_path(pytestconfig, "package_dir")
    option = pytestconfig.getoption
    found = types.SimpleNamespace(package_dir=package_dir, launcher=option("launcher") or "idelaunch-run",
                                  icon_lookup=option("icon_lookup"), forbidden=option("forbidden"),
                                  deb=os.path.join(package_dir, "idelaunch.deb"),
                                  root=os.path.join(package_dir, "root"))
    assert os.path.exists(found.deb), f"no package at {found.deb}"
    return found


@pytest.mark.parametrize("check", sorted(CHECKS))
def test_package(check, package):
    CHECKS[check](package)
