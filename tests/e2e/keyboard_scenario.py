#!/usr/bin/python3
"""Works a program from the keyboard alone, with real key events (XTEST) on a
private X display, and reads through AT-SPI where the focus is and what each
control is called: every control a screen reader can reach has a name, the
focus moves in tab order, mnemonics, the default and the cancel buttons work.

usage: python3 -m pytest tests/e2e/keyboard_scenario.py[::test_keyboard[SCENARIO]] --stage DIR --ide-run PATH
"""

import os
import sys

import pytest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import harness  # noqa: E402
import run_scenario as scenarios  # noqa: E402
from desktop import Failure, key, log, wait_for  # noqa: E402
from run_scenario import ROLE  # noqa: E402

DIRECT_RUN_TEXT = scenarios.DIRECT_RUN_TEXT


def focused(root):
    found = [acc for acc in desktop.walk(root) if "focused" in desktop.states(acc)
             and acc.getRole() in (ROLE.PUSH_BUTTON, ROLE.TEXT, ROLE.PASSWORD_TEXT)]
    return found[0] if len(found) == 1 else None


def expect_focus(root, role, name, after):
    def probe():
        acc = focused(root)
        return acc if acc is not None and acc.getRole() == role and acc.name == name else None
    try:
        return wait_for(f"the focus on {desktop.role_name(role)} {name!r} after {after}", probe, 5)
    except Failure:
        now = focused(root)
        where = f"{now.getRoleName()} {now.name!r}" if now is not None else "nothing (or more than one control)"
        raise Failure(f"after {after} the focus is on {where}, expected {desktop.role_name(role)} {name!r}")


def check_names(window):
    """Every control a screen reader can reach says what it is."""
    reachable = (ROLE.PUSH_BUTTON, ROLE.TEXT, ROLE.PASSWORD_TEXT)
    for acc in desktop.walk(window):
        if "showing" not in desktop.states(acc):
            continue
        if acc.getRole() in reachable and not acc.name:
            raise Failure(f"a {acc.getRoleName()} in {window.name!r} has no accessible name")
        if acc.getRole() == ROLE.LABEL and not (acc.name or desktop.text_of(acc)):
            raise Failure(f"a showing label in {window.name!r} says nothing")
    names = [f"{a.getRoleName()} {a.name!r}" for a in desktop.walk(window)
             if a.getRole() in reachable and "showing" in desktop.states(a)]
    log(f"{window.name!r}: " + ", ".join(names))


def open_box(app, form, open_key, caption):
    key(open_key)
    box = wait_for(f"a box after {open_key}", lambda: scenarios.single_box(app), 10)
    if box.name != caption:
        raise Failure(f"{open_key} opened {box.name!r}, expected {caption!r}")
    if "sensitive" in desktop.states(form):
        raise Failure("Form1 still takes input while the box is up")
    check_names(box)
    return box


def close_with(app, form, close_key):
    key(close_key)
    wait_for(f"the box to close after {close_key}", lambda: not scenarios.boxes(app), 10)
    wait_for("Form1 to take input again", lambda: "sensitive" in desktop.states(form), 10)


def box_by_keyboard(button, caption, text):
    """Space or Return presses the focused button, as on the platform the
    forms come from; the box's OK is its default (Return) and its cancel
    button (Escape)."""
    def steps(app, form):
        expect_focus(form, ROLE.PUSH_BUTTON, button, "the window opened")
        for open_key, close_key in (("space", "Return"), ("Return", "Escape")):
            box = open_box(app, form, open_key, caption)
            if text not in scenarios.label_texts(box):
                raise Failure(f"the box does not say {text!r}")
            ok = expect_focus(box, ROLE.PUSH_BUTTON, "OK", "the box opened")
            if "is default" not in desktop.states(ok):
                raise Failure("the box's OK button is not its default button")
            close_with(app, form, close_key)
            expect_focus(form, ROLE.PUSH_BUTTON, button, f"the box was closed with {close_key}")
    return steps


def pathexpand_steps(app, form):
    expect_focus(form, ROLE.PUSH_BUTTON, "Button1", "the window opened")
    key("Tab")
    edit = expect_focus(form, ROLE.TEXT, "Edit1", "Tab")
    key("ctrl+a")
    desktop.type_text("100%")
    wait_for("Edit1 to read '100%'", lambda: desktop.text_of(edit) == "100%", 5)
    key("Tab")
    expect_focus(form, ROLE.PUSH_BUTTON, "Button1", "Tab from Edit1 (the tab order wraps)")
    key("shift+Tab")
    expect_focus(form, ROLE.TEXT, "Edit1", "shift+Tab")
    key("shift+Tab")
    expect_focus(form, ROLE.PUSH_BUTTON, "Button1", "shift+Tab")
    open_box(app, form, "space", "pathexpand")
    close_with(app, form, "Return")
    expect_focus(form, ROLE.PUSH_BUTTON, "Button1", "the error box was closed")


def logingate_steps(app, form):
    expect_focus(form, ROLE.PUSH_BUTTON, "Button1", "the window opened")
    for close_key in ("Return", "alt+o", "Escape"):
        dialog = open_box(app, form, "space", "Database Login")
        user = expect_focus(dialog, ROLE.TEXT, "User Name:", "the dialog opened")
        if desktop.text_of(user):
            raise Failure(f"the user name starts as {desktop.text_of(user)!r}, not empty")
        desktop.type_text("someone")
        # The tab order: OK, Cancel, User Name, Password.
        key("Tab")
        expect_focus(dialog, ROLE.PASSWORD_TEXT, "Password:", "Tab from User Name")
        key("Tab")
        ok = expect_focus(dialog, ROLE.PUSH_BUTTON, "OK", "Tab from Password")
        key("Tab")
        expect_focus(dialog, ROLE.PUSH_BUTTON, "Cancel", "Tab from OK")
        key("Tab")
        expect_focus(dialog, ROLE.TEXT, "User Name:", "Tab from Cancel")
        key("alt+p")
        password = expect_focus(dialog, ROLE.PASSWORD_TEXT, "Password:", "Alt+P")
        desktop.type_text("pw")
        wait_for("two characters in the password field", lambda: password.queryText().characterCount == 2, 5)
        key("alt+u")
        expect_focus(dialog, ROLE.TEXT, "User Name:", "Alt+U")
        if "is default" not in desktop.states(ok):
            raise Failure("OK is not the dialog's default button")
        close_with(app, form, close_key)
        expect_focus(form, ROLE.PUSH_BUTTON, "Button1", f"the dialog was closed with {close_key}")


SCENARIOS = {
    "rootmacro.direct": ("rootmacro", False, box_by_keyboard("Button2", "EXE 実行", DIRECT_RUN_TEXT)),
    "pathexpand.ide": ("pathexpand", True, pathexpand_steps),
    "logingate.direct": ("logingate", False, logingate_steps),
    "buildnote.direct": ("buildnote", False, box_by_keyboard("Button1", "結果", "デバッグ版です")),
}


@pytest.mark.private_session(timeout=50)
@pytest.mark.parametrize("name", list(SCENARIOS))
def test_keyboard(name, pytestconfig, workdir, x_display):
    program_name, through_ide, steps = SCENARIOS[name]
    stage, ide_run = harness.required_path(pytestconfig, "stage"), harness.required_path(pytestconfig, "ide_run")
    scenarios.load_roles()
    ROLE.TEXT = desktop.atspi().ROLE_TEXT
    program = None
    try:
        x_display()
        executable = os.path.join(stage, "bin", program_name)
        program = desktop.Program(workdir, executable, ide_run if through_ide else None)
        with program:
            app, form = scenarios.start_main_form(program)
            check_names(form)
            steps(app, form)
            if not program.running():
                raise Failure("the program ended")
    except Failure as error:
        desktop.fail_with_context(error, program)
