#!/usr/bin/python3
"""Checks every shell command the README and docs/ give (fenced blocks marked
`sh`), one test each: each file or folder it names exists in the tree or is
what the build makes, each program it starts is the project's own or
installed, each option it gives one of the project's scripts is one that
script takes, and each CMake preset it names is defined. Placeholders
(PROGRAM, ARGS..., /path/to) are left as they are.

usage: python3 -m pytest tests/docs/check_commands.py [--source-dir DIR] [--build-dir DIR]
       tests/docs/check_commands.py [SOURCE_DIR [BUILD_DIR]]
"""

import glob
import json
import os
import re
import shlex
import shutil
import sys

import pytest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

# What the package and `cmake --install` put on PATH.
INSTALLED = {"rootmacro", "pathexpand", "logingate", "buildnote", "idelaunch-run"}
SEPARATORS = {"&&", "||", ";", "|", "(", ")", "&", "<(", ">", ">>", "<", "2>&1"}


def presets(source):
    with open(os.path.join(source, "CMakePresets.json")) as f:
        data = json.load(f)
    kinds = {}
    for kind in ("configurePresets", "buildPresets", "testPresets"):
        kinds[kind] = {preset["name"] for preset in data.get(kind, [])}
    return kinds


def version(source):
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        found = re.search(r"project\([^)]*VERSION\s+([0-9.]+)", f.read())
    return found.group(1) if found else None


def blocks(path):
    """(line number, command text) of each command in the file's sh blocks, continuation lines joined."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    inside = False
    pending, start = "", 0
    for number, line in enumerate(lines, 1):
        fence = re.match(r"^\s*```(\S*)", line)
        if fence:
            inside = not inside and fence.group(1) in ("sh", "bash")
            continue
        if not inside or not line.strip():
            continue
        if not pending:
            start = number
        pending += line.rstrip("\\").strip() + " "
        if not line.rstrip().endswith("\\"):
            yield start, pending.strip()
            pending = ""


def is_placeholder(word):
    return bool(re.fullmatch(r"[A-Z][A-Z0-9_]*(\.\.\.|…)?|\[.*\]|\.\.\.", word)) or "/path/to" in word or "…" in word


def simple_commands(text):
    lexer = shlex.shlex(text, posix=True, punctuation_chars="&|;()<>")
    lexer.whitespace_split = True
    lexer.commenters = "#"
    words, current = [], []
    for token in lexer:
        if token in SEPARATORS or set(token) <= set("&|;()<>"):
            if current:
                words.append(current)
            current = []
        else:
            current.append(token)
    if current:
        words.append(current)
    return words


class Checker:
    def __init__(self, source, build):
        self.source, self.build = source, build
        self.top_folders = {name for name in os.listdir(source) if os.path.isdir(os.path.join(source, name))}
        self.top_folders.add("build")
        self.presets = presets(source)
        self.version = version(source)
        self.created = set()  # build folders a command made (cmake -B DIR)

    def build_path(self, path):
        """Whether a path under build/ is one the build makes: the same layout in the build tree checked."""
        parts = path.split("/")
        if len(parts) < 2:
            return True
        preset = parts[1].removesuffix("-stage").removesuffix("-zip")
        if preset not in self.presets["configurePresets"] and parts[1] not in ("test-logs", "stage"):
            return False
        rest = "/".join(parts[2:])
        if not rest or "*" in rest:
            return True
        package = re.fullmatch(r"idelaunch[_-]([0-9.]+)[_-].*\.(deb|zip)", os.path.basename(rest))
        if package:
            return package.group(1) == self.version
        candidates = [os.path.join(self.source, path), os.path.join(self.build, rest)]
        return any(os.path.exists(candidate) for candidate in candidates)

    def exists(self, word, cwd):
        path = os.path.normpath(os.path.join(cwd, word)) if cwd else os.path.normpath(word)
        if any(path == made or path.startswith(made + "/") for made in self.created):
            return True
        if path.startswith("build/") or path == "build":
            return self.build_path(path)
        return bool(glob.glob(os.path.join(self.source, path)))

    def looks_like_path(self, word, cwd):
        if word.startswith("/") or not ("/" in word or word.startswith(".")):
            return False
        path = os.path.normpath(os.path.join(cwd, word))
        return path.split("/")[0] in self.top_folders or os.path.exists(os.path.join(self.source, path))

    def check(self, command):
        """What is wrong with one command; nothing when it holds."""
        problems = []
        cwd = ""
        for words in simple_commands(command):
            while words and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*=.*", words[0]):
                words = words[1:]
            if words[:1] == ["sudo"]:
                words = words[1:]
            if not words:
                continue
            program, arguments = words[0], words[1:]
            if program == "cd":
                cwd = arguments[0] if arguments else ""
                if cwd and not self.exists(cwd, ""):
                    problems.append(f"no folder {cwd}")
                continue
            if is_placeholder(program):
                continue
            own = self.looks_like_path(program, cwd)
            if own:
                if not self.exists(program, cwd):
                    problems.append(f"no program {program}")
                    continue
            elif program in INSTALLED:
                built = [os.path.join(self.build, program, program), os.path.join(self.build, "bin", program)]
                if not any(os.path.exists(path) for path in built):
                    problems.append(f"{program} is not one the build makes")
                continue
            elif shutil.which(program) is None:
                problems.append(f"{program} is not installed")
                continue
            script = os.path.join(self.source, os.path.normpath(os.path.join(cwd, program)))
            text = ""
            if own and os.path.isfile(script):
                with open(script, errors="replace") as f:
                    text = f.read()
            if program == "cmake" and "-B" in arguments[:-1]:
                self.created.add(os.path.normpath(arguments[arguments.index("-B") + 1]))
            for i, word in enumerate(arguments):
                if is_placeholder(word):
                    continue
                if word.startswith("--") and text:
                    option = word.split("=", 1)[0]
                    if option not in text:
                        problems.append(f"{program} takes no {option}")
                elif word == "--preset" and program in ("cmake", "ctest") and i + 1 < len(arguments):
                    kind = ("buildPresets" if "--build" in arguments else "testPresets" if program == "ctest"
                            else "configurePresets")
                    if arguments[i + 1] not in self.presets[kind]:
                        problems.append(f"no {kind[:-7]} preset {arguments[i + 1]}")
                elif self.looks_like_path(word, cwd) and not word.startswith("-") and not self.exists(word, cwd):
                    problems.append(f"no {word}")
        return problems


def commands(source):
    """(where, command) of each command the README, CONTRIBUTING.md and docs/ give, in their order."""
    files = [os.path.join(source, "README.md"), os.path.join(source, "CONTRIBUTING.md")]
    files += sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    for path in files:
        for number, command in blocks(path):
            yield f"{os.path.relpath(path, source)}:{number}", command


def build_dir(config):
    return os.path.abspath(config.getoption("build_dir") or os.path.join(harness.source_dir(config), "build", "default"))


def pytest_generate_tests(metafunc):
    if "where" in metafunc.fixturenames:
        found = list(commands(harness.source_dir(metafunc.config)))
        metafunc.parametrize(("where", "command"), found, ids=[where for where, _ in found])


@pytest.fixture(scope="module")
def problems(pytestconfig):
    """Every command's problems, checked in the docs' order: a `cmake -B DIR` makes a folder later ones name."""
    source = harness.source_dir(pytestconfig)
    checker = Checker(source, build_dir(pytestconfig))
    return {where: checker.check(command) for where, command in commands(source)}


def test_command(problems, where, command):
    assert not problems[where], f"{where}: {command}: {'; '.join(problems[where])}"


if __name__ == "__main__":
    options = [f"--source-dir={sys.argv[1]}"] if len(sys.argv) > 1 else []
    options += [f"--build-dir={sys.argv[2]}"] if len(sys.argv) > 2 else []
    sys.exit(harness.run_module(__file__, "test_command", [], options))
