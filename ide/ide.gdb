# Starts the program the way the IDE's debugger does: the debugger-notification
# level is written before the program runs a single instruction of its own.
set pagination off
set confirm off
set debuginfod enabled off
set startup-with-shell off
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
