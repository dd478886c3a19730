# Tests of vm_results.py on invented console output of the emulated ARM machine.
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vm_results.py")

CONSOLE = """run-in-vm: started on aarch64
@@case direct pass 5
@@end
@@case plain_gdb fail 6
Traceback (most recent call last):
AssertionError: the probe saw no tracer
@@end
@@case core_dump skip 1
skipped: no core pattern
@@end
2 passed, 1 failed, 1 skipped
run-in-vm: exit status 1
"""


def run(tmp_path, console, cases):
    output = tmp_path / "console.log"
    output.write_text(console)
    junit = tmp_path / "results" / "launcher.xml"
    junit.parent.mkdir()
    status = subprocess.run([sys.executable, SCRIPT, str(output), str(junit), *cases]).returncode
    suite = ET.parse(junit).getroot()
    return status, {case.get("name"): case for case in suite.iter("testcase")}


def test_each_case_gets_its_outcome(tmp_path):
    status, cases = run(tmp_path, CONSOLE, ["direct", "plain_gdb", "core_dump"])
    assert status == 1
    assert list(cases) == ["direct", "plain_gdb", "core_dump"]
    assert len(list(cases["direct"])) == 0
    assert cases["direct"].get("time") == "5"
    failure = cases["plain_gdb"].find("failure")
    assert failure is not None and "no tracer" in failure.text
    assert cases["core_dump"].find("skipped").get("message") == "skipped: no core pattern"


def test_a_case_the_machine_never_reported_fails(tmp_path):
    status, cases = run(tmp_path, CONSOLE.split("@@case plain_gdb")[0], ["direct", "plain_gdb"])
    assert status == 1
    assert cases["plain_gdb"].find("failure").get("message") == "no result from the emulated machine"


def test_passes_and_skips_alone_succeed(tmp_path):
    status, cases = run(tmp_path, CONSOLE, ["direct", "core_dump"])
    assert status == 0
    assert cases["core_dump"].find("skipped") is not None
