# The arm64 package is whole and made for arm64: its architecture, the dependencies dpkg-shlibdeps found in the arm64 libraries, every program an aarch64 executable.
import glob
import os
import re
import subprocess

import pytest

# ELF's e_machine for AArch64.
EM_AARCH64 = 183


@pytest.fixture(scope="module")
def deb():
    found = glob.glob(os.path.join(os.environ["AARCH64_PACKAGE_DIR"], "idelaunch_*_arm64.deb"))
    assert len(found) == 1, f"one arm64 package expected, found {found}"
    return found[0]


@pytest.fixture(scope="module")
def root(deb, tmp_path_factory):
    folder = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg-deb", "-x", deb, str(folder)], check=True)
    return folder


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True, text=True).stdout.strip()


def test_architecture_is_arm64(deb):
    assert field(deb, "Architecture") == "arm64"


@pytest.mark.parametrize("library", ["libc6", "libqt6widgets6", "libqt6gui6", "libqt6core6", "libstdc++6",
                                     "qt6-qpa-plugins"])
def test_depends_on(deb, library):
    depends = field(deb, "Depends")
    names = re.sub(r" \([^)]*\)", "", depends).replace(",", " ").split()
    assert library in names, f"Depends: {depends}"


@pytest.mark.parametrize("program", ["rootmacro", "pathexpand", "logingate", "buildnote", "idelaunch-run"])
def test_program_is_an_aarch64_executable(root, program):
    header = (root / "usr" / "bin" / program).read_bytes()[:20]
    assert header[:4] == b"\x7fELF"
    assert int.from_bytes(header[18:20], "little") == EM_AARCH64
