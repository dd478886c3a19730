"""The pytest plugin every scenario and check module runs under: the options ctest passes, the one failure type,
a private desktop session for each test that needs one, the displays, window managers and compositors, and
the exit status 77 when everything run was skipped."""

import contextlib
import os
import re
import signal
import sys
import tempfile

import pytest

# ctest's SKIP_RETURN_CODE for every test of these layers.
SKIPPED = 77
IN_SESSION = "IDELAUNCH_E2E_IN_SESSION"


class Failure(AssertionError):
    """A check that did not hold, raised deep in a helper; caught where a retry or a fuller message is meant."""


def pytest_addoption(parser):
    group = parser.getgroup("idelaunch", "the programs and tools under test")
    add = group.addoption
    # The installed programs and launchers.
    add("--stage", help="install prefix holding bin/PROGRAM (for the Windows pictures: the unpacked zip)")
    add("--ide-run", help="the IDE launcher (ide/run, or an installed idelaunch-run)")
    add("--launcher", help="the launcher to check (a path), or the packaged launcher's name in bin/")
    add("--hooked-launcher", help="the launcher built with the tests' hooks")
    add("--copy-relocated", help="a program whose byte is a copy of a shared library's")
    add("--probe", help="the probe program the launcher or the debugger starts")
    add("--ide-dir", help="ide/ in the sources or the stage: gdb and lldb files, profile, run")
    add("--profile-commands", help="the built profile_commands tool")
    add("--windows", action="store_true", help="the recipes' probe is a Windows program, run under Wine")
    # How a desktop scenario runs.
    add("--wm", choices=("none", "icewm", "icewm-taskbar"), default="none",
        help="window manager drawing frames for a single scenario (a taskbar narrows the work area)")
    add("--scale", type=float, default=1.0, help="the desktop's scale, set as Xft.dpi")
    add("--locale", help="LC_ALL of the program (the harness keeps its own)")
    add("--locpath", help="LOCPATH of the program: where --locale was compiled")
    add("--desktop-entry", help="the program's desktop entry, whose StartupWMClass the window must carry")
    add("--program", action="append", default=[],
        help="a program a desktop or compositor case runs (again for more); all it names when not given")
    # The package, the scripts, the documentation.
    add("--package-dir", help="OUT of make_package.cmake")
    add("--icon-lookup", help="the icon_lookup helper")
    add("--forbidden", action="append", default=[], help="text no packaged file may hold")
    add("--source-dir", help="the source tree (the tree this file is in when not given)")
    add("--build-dir", help="a build tree (build/default of the source tree when not given)")
    add("--system", choices=("linux", "windows"), default="linux", help="whose pictures are taken afresh")
    # The code page comparison's two builds.
    add("--linux-build", help="the Linux build whose tests/unit/codepage_table is compared")
    add("--windows-build", help="the Windows build whose tests/win32/codepage_table.exe is compared")


def pytest_configure(config):
    config.addinivalue_line("markers", "private_session(timeout): the test runs under dbus-run-session with a "
                                       "runtime folder of its own and none of the caller's displays, ended after "
                                       "timeout seconds")


def required_path(config, name):
    """An option's path made absolute; the test fails when ctest gave none."""
    value = config.getoption(name)
    if not value:
        pytest.fail(f"--{name.replace('_', '-')} is required", pytrace=False)
    return os.path.abspath(value)


def source_dir(config):
    return os.path.abspath(config.getoption("source_dir")
                           or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


# --- the exit status -------------------------------------------------------

@pytest.hookimpl(trylast=True)
def pytest_sessionfinish(session, exitstatus):
    """A run whose every test was skipped ends with 77, which ctest shows as Skipped."""
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if exitstatus != 0 or reporter is None:
        return
    stats = reporter.stats
    if stats.get("skipped") and not stats.get("passed") and not stats.get("failed") and not stats.get("error"):
        session.exitstatus = SKIPPED


# --- the private session ---------------------------------------------------

def _session_timeout(item):
    marker = item.get_closest_marker("private_session")
    return None if marker is None else marker.kwargs.get("timeout", 45)


def _inner_arguments(item):
    """This one test, then the options this run was given without its own selection and result file."""
    kept, skip_next = [], False
    for arg in item.config.invocation_params.args:
        if skip_next:
            skip_next = False
        elif arg in ("--junitxml", "--junit-xml"):
            skip_next = True
        elif arg.startswith(("--junitxml=", "--junit-xml=")) or _names_tests(arg):
            continue
        else:
            kept.append(arg)
    # The test first: pytest finds the conftest that knows the options from it.
    return [f"{item.path}::{item.name}", "-p", "no:cacheprovider", "-q", "-rs", *kept]


def _names_tests(arg):
    path = arg.split("::", 1)[0]
    return path.endswith(".py") and os.path.isfile(path)


def _report(item, when, outcome, longrepr=None):
    report = pytest.TestReport(item.nodeid, item.location, {k: 1 for k in item.keywords}, outcome, longrepr, when)
    item.ihook.pytest_runtest_logreport(report=report)


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_protocol(item, nextitem):
    """Outside a private session, a test that needs one runs again inside one, in a pytest of its own."""
    timeout = _session_timeout(item)
    if timeout is None or os.environ.get(IN_SESSION) == "1":
        return None
    item.ihook.pytest_runtest_logstart(nodeid=item.nodeid, location=item.location)
    command = [sys.executable, "-m", "pytest", *_inner_arguments(item)]
    status, output = run_in_private_session(command, timeout)
    _report(item, "setup", "passed")
    if status == 0:
        _report(item, "call", "passed")
    elif status == SKIPPED:
        reasons = re.findall(r"^SKIPPED \[\d+\] [^:]+:\d+: (.*)$", output, re.M)
        _report(item, "call", "skipped", (str(item.path), item.location[1] or 0,
                                           "; ".join(reasons) or "skipped in its session"))
    else:
        _report(item, "call", "failed", f"the test's run in its private session ended with status {status}:\n"
                + output)
    _report(item, "teardown", "passed")
    item.ihook.pytest_runtest_logfinish(nodeid=item.nodeid, location=item.location)
    return True


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_call(item):
    """Inside the session, the test body ends with a failure ten seconds before the session's end."""
    timeout = _session_timeout(item)
    if timeout is None or os.environ.get(IN_SESSION) != "1":
        yield
        return

    def out_of_time(*_):
        raise Failure(f"the scenario took longer than {timeout - 10:g} s")
    previous = signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(int(timeout - 10))
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def run_in_private_session(argv, timeout):
    """desktop.run_in_private_session, what it printed returned beside its status."""
    import desktop
    with tempfile.TemporaryFile("w+", errors="replace") as output:
        status = desktop.run_in_private_session(argv, timeout, output)
        output.seek(0)
        return status, output.read()


# --- displays, window managers, compositors --------------------------------

@pytest.fixture
def workdir(request):
    """A scratch folder in the session's runtime folder, removed with it."""
    name = re.sub(r"[^A-Za-z0-9_.-]", "-", request.node.name)[:40]
    return tempfile.mkdtemp(prefix=f"e2e-{name}-", dir=os.environ.get("XDG_RUNTIME_DIR"))


@pytest.fixture
def desktop_stack():
    """What a test started on its desktop, stopped in the reverse order when it ends."""
    with contextlib.ExitStack() as stack:
        yield stack


@pytest.fixture
def x_display(workdir, desktop_stack):
    """start(dpi=None, monitors=None): an X server (Xvfb, or Xorg's dummy driver with one output per
    (width, height) in monitors) with the accessibility bus, for the rest of the test."""
    import desktop

    def start(dpi=None, monitors=None):
        return desktop_stack.enter_context(desktop.Session(workdir, dpi=dpi, monitors=monitors))
    return start


@pytest.fixture
def window_manager(workdir, desktop_stack):
    """start(name, monitors=1, scale=1.0, taskbar=False): the named X11 window manager on the display, with
    a private configuration in workdir, for the rest of the test."""
    import desktop

    def start(name, monitors=1, scale=1.0, taskbar=False):
        return desktop_stack.enter_context(desktop.start_window_manager(name, workdir, monitors, scale, taskbar))
    return start


@pytest.fixture
def compositor(workdir, desktop_stack):
    """start(name, xwayland=False): a Wayland compositor (sway, mutter, weston, kwin) with the accessibility
    bus, for the rest of the test."""
    import compositors
    import desktop

    def start(name, xwayland=False):
        session = desktop.Session(workdir)
        desktop_stack.callback(session.close)
        session._start_accessibility_bus()
        kind = compositors.COMPOSITORS[name]
        return desktop_stack.enter_context(kind(workdir, xwayland=True) if xwayland else kind(workdir))
    return start


# --- a module's old command line -------------------------------------------

def run_module(path, test, selection, options, plugins=()):
    """Runs pytest on test[ID] of the module at path for each ID in selection (the whole module when it is
    empty) with the given options, as the module's own command line did; returns pytest's exit status."""
    here = os.path.dirname(os.path.abspath(path))
    argv = ["-p", "no:cacheprovider", "-q", "-rs", "--confcutdir", here, "-p", "harness",
            "-W", "ignore::pytest.PytestAssertRewriteWarning", *options]
    argv += [f"{os.path.abspath(path)}::{test}[{name}]" for name in selection] or [os.path.abspath(path)]
    return pytest.main(argv, plugins=list(plugins))


class PassFailLines:
    """Prints "PASS NAME" or "FAIL NAME: WHY" for each test, for a caller that counts those lines."""

    def __init__(self, prefix):
        self.prefix = prefix

    def pytest_runtest_logreport(self, report):
        # Each on a line of its own, after the progress pytest has printed.
        name = report.nodeid.rsplit("[", 1)[-1].rstrip("]")
        if report.failed:
            reason = str(report.longrepr).strip().splitlines()[-1:] or [""]
            print(f"\nFAIL {self.prefix}{name}: {reason[0]}", flush=True)
        elif report.when == "call" and report.passed:
            print(f"\nPASS {self.prefix}{name}", flush=True)
