"""The layout rules of CONTRIBUTING.md checked on the tree, and each check shown to catch a breach."""
import os
import shutil
import subprocess

import pytest

import layout_rules as rules

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def test_toolkit_headers_only_in_backends():
    assert rules.toolkit_header_breaches(ROOT) == []


def test_every_source_file_opens_with_what_it_holds():
    assert rules.opening_line_breaches(ROOT) == []


def test_backend_table_names_every_backend_file_and_only_those():
    assert rules.mirror_breaches(ROOT) == []


def test_sources_are_formatted():
    assert rules.format_breaches(ROOT) == []


def write(root, name, text):
    path = root / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")
    return name


@pytest.mark.parametrize("name, text, toolkit", [
    ("rootmacro/window.cpp", "// A window.\n#include <QWidget>\n", "Qt"),
    ("shell/core.cpp", "// Rules.\n#include <windows.h>\n", "Win32"),
    ("runtime/text.cpp", "// Text.\n#include <CommCtrl.h>\n", "Win32"),
    ("shell/qt/form_window.cpp", "// A form.\n#include <X11/Xlib.h>\n", "X11"),
    ("ide/launcher.cpp", "// The launcher.\n#  include <xcb/xcb.h>\n", "X11"),
])
def test_a_toolkit_header_outside_its_folders_is_named(tmp_path, name, text, toolkit):
    write(tmp_path, name, text)
    assert rules.toolkit_header_breaches(str(tmp_path), [name]) == [(name, toolkit)]


@pytest.mark.parametrize("name, text", [
    ("shell/qt/form_window.cpp", "// A form.\n#include <QWidget>\n"),
    ("runtime/codepage_win32.cpp", "// Windows' own.\n#include <windows.h>\n"),
    ("tests/win32/ui_driver.cpp", "// A driver.\n#include <windows.h>\n"),
    ("shell/qt/x11.cpp", "// The connection.\n#include <xcb/xcb.h>\n"),
    ("runtime/text.cpp", "// Text.\n#include <string>\n"),
])
def test_a_toolkit_header_in_its_folder_is_allowed(tmp_path, name, text):
    write(tmp_path, name, text)
    assert rules.toolkit_header_breaches(str(tmp_path), [name]) == []


@pytest.mark.parametrize("name, text, breaks", [
    ("a.cpp", "#include <string>\n", True),
    ("a.h", "#pragma once\n// Late.\n", True),
    ("a.h", "//\n", True),
    ("a.py", "import os\n", True),
    ("CMakeLists.txt", "add_library(x)\n", True),
    ("tool", "#!/bin/sh\necho\n", True),
    ("a.cpp", "", True),
    ("a.cpp", "// The text of a window.\n", False),
    ("a.py", '"""Reads the tables of a code page."""\n', False),
    ("tool", "#!/usr/bin/env bash\n# Starts the programs as an IDE does.\n", False),
    ("tool", '#!/usr/bin/python3\n"""Times the start of each program."""\n', False),
    ("tool", '#!/bin/sh\n"""Not a comment in a shell."""\n', True),
    ("CMakeLists.txt", "# The launcher and its profile.\n", False),
    ("notes.txt", "anything\n", False),
])
def test_opening_line(tmp_path, name, text, breaks):
    write(tmp_path, name, text)
    assert rules.opening_line_breaches(str(tmp_path), [name]) == ([name] if breaks else [])


TABLE = """# Contributing

| concept | Qt | Win32 | shared names |
|---|---|---|---|
| a form | `shell/qt/form_window.h`, `shell/qt/form_window.cpp` | `shell/win32/form_window.h`, `shell/win32/form_window.cpp` | `FormWindow`; Qt only `Peer` |
| plumbing | (none: Qt's event dispatch) | `shell/win32/base_window.h` | `BaseWindow` |
"""


def mirror_tree(tmp_path, extra=(), table=TABLE):
    files = ["shell/qt/form_window.h", "shell/qt/form_window.cpp", "shell/win32/form_window.h",
             "shell/win32/form_window.cpp", "shell/win32/base_window.h"] + list(extra)
    for name in files:
        write(tmp_path, name, "// A file.\nclass %s;\n" % ("BaseWindow" if "base" in name else "FormWindow"))
    write(tmp_path, "CONTRIBUTING.md", table)
    return files


def test_mirror_table_that_matches_the_folders(tmp_path):
    files = mirror_tree(tmp_path)
    assert rules.mirror_breaches(str(tmp_path), files) == []


def test_mirror_table_misses_a_backend_file(tmp_path):
    files = mirror_tree(tmp_path, extra=["shell/qt/frame.cpp"])
    assert rules.mirror_breaches(str(tmp_path), files) == ["shell/qt/frame.cpp is in no row of the table"]


def test_mirror_table_names_a_file_that_is_gone(tmp_path):
    files = mirror_tree(tmp_path)
    files.remove("shell/win32/form_window.cpp")
    assert rules.mirror_breaches(str(tmp_path), files) == [
        "a form: the table lists shell/win32/form_window.cpp, which does not exist"]


def test_mirror_table_names_a_symbol_one_side_lacks(tmp_path):
    files = mirror_tree(tmp_path, table=TABLE.replace("`FormWindow`;", "`FormWindow`, `AddControl`;"))
    write(tmp_path, "shell/qt/form_window.cpp", "// A form.\nvoid FormWindow::AddControl();\n")
    assert rules.mirror_breaches(str(tmp_path), files) == [
        "a form: AddControl is not in shell/win32/form_window.h, shell/win32/form_window.cpp"]


def test_no_mirror_table(tmp_path):
    files = mirror_tree(tmp_path, table="# Contributing\n")
    assert rules.mirror_breaches(str(tmp_path), files) != []


@pytest.mark.parametrize("text, breaks", [
    ("// A function.\nint F(int a)\n{\n    a += 1;\n    return a;\n}\n", False),
    ("// A function.\nint F(int a) {\n  a += 1;\n  return a;\n}\n", True),
    ("// Generated by a tool; do not edit.\nint   F(){return 1;}\n", False),
])
def test_format(tmp_path, text, breaks):
    if not shutil.which("clang-format"):
        pytest.fail("clang-format is not installed (tools/packages.txt, role test)")
    shutil.copy(os.path.join(ROOT, ".clang-format"), tmp_path / ".clang-format")
    name = write(tmp_path, "a.cpp", text)
    assert rules.format_breaches(str(tmp_path), [name]) == ([name] if breaks else [])
