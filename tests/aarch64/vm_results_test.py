# Tests of vm_results.py on invented console output of the emulated ARM machine.
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vm_results.py")

CONSOLE = """run-in-vm: started on aarch64
..F.s                                                                    [100%]
@@junit
<?xml version="1.0" encoding="utf-8"?><testsuites><testsuite name="pytest" errors="0" failures="1" skipped="1" tests="3">
<testcase classname="ide_launcher_test" name="test_case[direct]" time="5.2" />
<testcase classname="ide_launcher_test" name="test_case[plain_gdb]" time="6.0"><failure message="AssertionError: the probe saw no tracer">Traceback (most recent call last):
AssertionError: the probe saw no tracer</failure></testcase>
<testcase classname="ide_launcher_test" name="test_case[core_dump]" time="0.1"><skipped type="pytest.skip" message="no core pattern">skipped</skipped></testcase>
</testsuite></testsuites>

@@end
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
    assert cases["direct"].get("time") == "5.2"
    failure = cases["plain_gdb"].find("failure")
    assert failure is not None and "no tracer" in failure.text
    assert cases["core_dump"].find("skipped").get("message") == "no core pattern"


def test_a_case_the_machine_never_reported_fails(tmp_path):
    status, cases = run(tmp_path, CONSOLE, ["direct", "stop_and_continue"])
    assert status == 1
    assert cases["stop_and_continue"].find("failure").get("message") == "no result from the emulated machine"


def test_no_xml_fails_every_case(tmp_path):
    for index, console in enumerate((CONSOLE.split("@@junit")[0], CONSOLE.replace("</testsuites>", ""))):
        folder = tmp_path / str(index)
        folder.mkdir()
        status, cases = run(folder, console, ["direct"])
        assert status == 1
        assert cases["direct"].find("failure").get("message") == "no result from the emulated machine"


def test_passes_and_skips_alone_succeed(tmp_path):
    status, cases = run(tmp_path, CONSOLE, ["direct", "core_dump"])
    assert status == 0
    assert cases["core_dump"].find("skipped") is not None
