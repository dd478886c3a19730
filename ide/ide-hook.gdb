# For an IDE's own gdb session (VS Code, Qt Creator, CLion, Emacs, Vim), for a
# Linux or a Windows program: source this before the program runs, with or
# without a program loaded yet. It sets the debugger-notification level at
# each run, before the program's own code (its constructors, main), stripped
# or not, and without a stop the IDE would see. A program without the byte
# runs as it is.
#
# It is no breakpoint: the level is written when the first library is loaded
# into the new process (the dynamic loader on Linux, ntdll on Windows), by now
# mapped where the program will use it and not yet run. So no breakpoint list
# shows it, deleting all breakpoints keeps it, and no front end visits a
# source file for it. A gdb without Python gets a breakpoint instead, on the C
# library's start (Linux programs only), and says so.
#
# SIGTERM, SIGHUP and SIGQUIT go to the program without a stop, as in a direct
# run. SIGINT stays the IDE's pause key: passing it on would end the program
# when the user continues after a pause.
handle SIGTERM SIGHUP SIGQUIT nostop noprint pass
# $_streq is one of gdb's functions written in Python: void without Python.
if $_isvoid($_streq)
  echo ide-hook.gdb: this gdb has no Python; the level is set by breakpoint 'ide-hook' on __libc_start_main: keep it\n
  set breakpoint pending on
  break __libc_start_main if (*(unsigned char *) &debugger_notification_level = 1) == 0
  set breakpoint pending auto
else
  python
import gdb

# inferior number -> the process the level was written in
_idelaunch_written = {}


def _idelaunch_set_level(event):
    inferior = gdb.selected_inferior()
    if inferior.pid == 0 or _idelaunch_written.get(inferior.num) == inferior.pid:
        return
    try:
        address = int(gdb.parse_and_eval("&debugger_notification_level"))
    except gdb.error:
        return  # no byte: a program that does not ask
    try:
        inferior.write_memory(address, b"\x01")
    except gdb.MemoryError as error:
        print(f"ide-hook.gdb: the level could not be set at {address:#x}: {error}")
        return
    _idelaunch_written[inferior.num] = inferior.pid


def _idelaunch_forget(event):
    # A remote target may give each new process the same number.
    _idelaunch_written.pop(event.inferior.num, None)


# Sourced again (a restart, a second recipe), it stays one handler.
if "_idelaunch_connected" not in globals():
    gdb.events.new_objfile.connect(_idelaunch_set_level)
    gdb.events.exited.connect(_idelaunch_forget)
    _idelaunch_connected = True
  end
end
