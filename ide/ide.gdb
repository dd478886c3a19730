# Starts the program the way the IDE's debugger does, in gdb's batch mode:
#   gdb -q -nx -batch -x ide/ide.gdb --args PROGRAM ARGS...
# The debugger-notification level is written before the program runs a
# single instruction of its own.
#
# gdb stores the arguments quoted for a shell as it reads its command line,
# and without a shell it cannot pass an empty argument or one with a blank;
# so the program starts through /bin/sh `exec`, whatever the user's SHELL
# (whose start-up files could change the environment). The program keeps the
# caller's environment as it was: gdb's own LINES and COLUMNS are taken out
# again unless the caller had them.
python
import os
os.environ["SHELL"] = "/bin/sh"
try:
    with open("/proc/self/environ", "rb") as caller:
        callerNames = {entry.split(b"=", 1)[0] for entry in caller.read().split(b"\0") if entry}
    for name in ("LINES", "COLUMNS"):
        if name.encode() not in callerNames:
            gdb.execute("unset environment " + name)
except OSError:
    pass
end
set pagination off
set confirm off
set debuginfod enabled off
handle SIGPIPE nostop noprint pass
# A Ctrl+C, SIGTERM, SIGHUP or SIGQUIT reaching the program is the program's,
# as in a direct run; the status below is then 128 + its number.
handle SIGINT SIGTERM SIGHUP SIGQUIT nostop noprint pass
starti
set {unsigned char} &debugger_notification_level = 1
continue
# Resume through any signal stop until the program has ended, then hand its
# exit status (or 128 + the terminating signal) to the caller.
while $_isvoid($_exitcode) && $_isvoid($_exitsignal)
  continue
end
if !$_isvoid($_exitsignal)
  quit 128 + $_exitsignal
end
quit $_exitcode
