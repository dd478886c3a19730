# Tests of tools/count-results on small invented JUnit files of ctest, GoogleTest and pytest.
import os
import subprocess
import sys

import pytest

COUNTER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "count-results")


def ctest_junit(*cases):
    """ctest's --output-junit file with the given <testcase> elements."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)" tests="%d">\n%s\n</testsuite>\n'
            % (len(cases), "\n".join(cases)))


def ctest_case(name, status, body=""):
    return f'<testcase name="{name}" classname="{name}" time="0.1" status="{status}">{body}<system-out></system-out></testcase>'


PASS = ctest_case("unit.Splitter.Plain", "run")
FAIL = ctest_case("unit.Splitter.Quoted", "fail", '<failure message=""/>')
SKIP = ctest_case("e2e.launcher.lldb", "notrun", '<skipped message="SKIP_RETURN_CODE=77"/>')
NO_EXECUTABLE = ctest_case("unit.missing", "notrun", '<skipped message="Unable to find executable"/>')
FIXTURE_FAILED = ctest_case("package.contents", "notrun", '<skipped message="Fixture dependency failed"/>')
DISABLED = ctest_case("unit.off", "disabled")

GTEST_XML = """<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="4" failures="1" disabled="1" errors="0" name="AllTests">
  <testsuite name="Codepage" tests="4" failures="1" disabled="1" skipped="1" errors="0">
    <testcase name="RoundTrip" status="run" result="completed" classname="Codepage"/>
    <testcase name="BestFit" status="run" result="completed" classname="Codepage">
      <failure message="expected 0x3F" type=""><![CDATA[codepage_test.cpp:12]]></failure>
    </testcase>
    <testcase name="NoLocale" status="run" result="skipped" classname="Codepage"><skipped message=""/></testcase>
    <testcase name="DISABLED_Slow" status="notrun" result="suppressed" classname="Codepage"/>
  </testsuite>
</testsuites>
"""

PYTEST_XML = """<?xml version="1.0" encoding="utf-8"?>
<testsuites><testsuite name="pytest" errors="1" failures="0" skipped="1" tests="4">
  <testcase classname="test_package" name="test_architecture" time="0.01"/>
  <testcase classname="test_package" name="test_depends[libc6]" time="0.01"/>
  <testcase classname="test_package" name="test_program[buildnote]" time="0.01"><error message="fixture failed"/></testcase>
  <testcase classname="test_package" name="test_no_gdb" time="0.00"><skipped type="pytest.skip" message="no gdb"/></testcase>
</testsuite></testsuites>
"""

ALL_PASSING_PYTEST_XML = """<?xml version="1.0" encoding="utf-8"?>
<testsuites><testsuite name="pytest" errors="0" failures="0" skipped="0" tests="2">
  <testcase classname="t" name="test_one" time="0.01"/>
  <testcase classname="t" name="test_two" time="0.01"/>
</testsuite></testsuites>
"""


def count(tmp_path, junit_text, inner=None, status=0, name="default"):
    """Runs the counter over one ctest run; returns (exit status, output lines)."""
    junit = tmp_path / "junit.xml"
    results = tmp_path / "test-results"
    results.mkdir(exist_ok=True)
    if junit_text is not None:
        junit.write_text(junit_text)
    for test_name, text in (inner or {}).items():
        (results / (test_name + ".xml")).write_text(text)
    run = subprocess.run([sys.executable, COUNTER, "--run", name, str(junit), str(results), str(status)],
                         capture_output=True, text=True)
    return run.returncode, run.stdout.splitlines()


def test_a_pass_counts_as_passed(tmp_path):
    status, lines = count(tmp_path, ctest_junit(PASS))
    assert status == 0
    assert lines[0] == "default: 1 passed, 0 failed, 0 skipped"
    assert lines[-1] == "1 passed, 0 failed, 0 skipped"


def test_a_failure_counts_as_failed_and_is_named(tmp_path):
    status, lines = count(tmp_path, ctest_junit(PASS, FAIL), status=8)
    assert status == 1
    assert lines[0] == "default: 1 passed, 1 failed, 0 skipped"
    assert "  FAIL unit.Splitter.Quoted" in lines
    assert lines[-1] == "1 passed, 1 failed, 0 skipped"


def test_a_skip_by_return_code_counts_as_skipped(tmp_path):
    status, lines = count(tmp_path, ctest_junit(PASS, SKIP))
    assert status == 0
    assert lines[-1] == "1 passed, 0 failed, 1 skipped"


def test_a_disabled_test_counts_as_skipped(tmp_path):
    status, lines = count(tmp_path, ctest_junit(DISABLED))
    assert status == 0
    assert lines[-1] == "0 passed, 0 failed, 1 skipped"


@pytest.mark.parametrize("case", [NO_EXECUTABLE, FIXTURE_FAILED])
def test_a_test_not_run_for_another_reason_counts_as_failed(tmp_path, case):
    status, lines = count(tmp_path, ctest_junit(PASS, case), status=8)
    assert status == 1
    assert lines[-1] == "1 passed, 1 failed, 0 skipped"


def test_gtest_inner_results_replace_the_one_ctest_result(tmp_path):
    case = ctest_case("unit.codepage", "fail", '<failure message=""/>')
    status, lines = count(tmp_path, ctest_junit(PASS, case), {"unit.codepage": GTEST_XML}, status=8)
    assert status == 1
    assert lines[-1] == "2 passed, 1 failed, 2 skipped"
    assert "  FAIL unit.codepage: Codepage.BestFit" in lines


def test_pytest_inner_results_count_an_error_as_failed(tmp_path):
    case = ctest_case("package.aarch64.checks", "fail", '<failure message=""/>')
    status, lines = count(tmp_path, ctest_junit(case), {"package.aarch64.checks": PYTEST_XML}, status=8)
    assert status == 1
    assert lines[-1] == "2 passed, 1 failed, 1 skipped"


def test_a_failed_ctest_test_fails_even_when_its_inner_results_all_passed(tmp_path):
    case = ctest_case("e2e.aarch64.launcher", "fail", '<failure message=""/>')
    status, lines = count(tmp_path, ctest_junit(case), {"e2e.aarch64.launcher": ALL_PASSING_PYTEST_XML}, status=8)
    assert status == 1
    assert lines[-1] == "2 passed, 1 failed, 0 skipped"
    assert "  FAIL e2e.aarch64.launcher (the test itself failed)" in lines


def test_a_failed_ctest_test_without_inner_results_counts_once(tmp_path):
    status, lines = count(tmp_path, ctest_junit(FAIL), status=8)
    assert lines[-1] == "0 passed, 1 failed, 0 skipped"


def test_unreadable_inner_results_of_a_passed_test_count_as_failed(tmp_path):
    case = ctest_case("unit.codepage", "run")
    status, lines = count(tmp_path, ctest_junit(case), {"unit.codepage": "<testsuites><testsu"})
    assert status == 1
    assert lines[-1] == "0 passed, 1 failed, 0 skipped"


def test_a_missing_inner_file_leaves_the_ctest_result(tmp_path):
    status, lines = count(tmp_path, ctest_junit(PASS), {"some.other.test": ALL_PASSING_PYTEST_XML})
    assert status == 0
    assert lines[-1] == "1 passed, 0 failed, 0 skipped"


def test_a_missing_ctest_file_counts_as_failed(tmp_path):
    status, lines = count(tmp_path, None, status=0)
    assert status == 1
    assert lines[-1] == "0 passed, 1 failed, 0 skipped"


def test_ctest_failing_with_no_test_run_counts_as_failed(tmp_path):
    status, lines = count(tmp_path, ctest_junit(), status=8)
    assert status == 1
    assert lines[-1] == "0 passed, 1 failed, 0 skipped"


def test_several_runs_print_a_line_each_and_the_totals(tmp_path):
    first = tmp_path / "first"
    second = tmp_path / "second"
    for folder, text in ((first, ctest_junit(PASS, SKIP)), (second, ctest_junit(PASS, FAIL))):
        (folder / "test-results").mkdir(parents=True)
        (folder / "junit.xml").write_text(text)
    run = subprocess.run([sys.executable, COUNTER,
                          "--run", "default", str(first / "junit.xml"), str(first / "test-results"), "0",
                          "--run", "sanitize", str(second / "junit.xml"), str(second / "test-results"), "8"],
                         capture_output=True, text=True)
    lines = run.stdout.splitlines()
    assert run.returncode == 1
    assert lines[0] == "default: 1 passed, 0 failed, 1 skipped"
    assert lines[1] == "sanitize: 1 passed, 1 failed, 0 skipped"
    assert lines[-1] == "2 passed, 1 failed, 1 skipped"
