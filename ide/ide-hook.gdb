# For an IDE's own gdb session (VS Code, Qt Creator, CLion): source this before
# the program starts. It sets the debugger-notification level when main is
# reached, before the first event, and lets the program run on.
# Needs the symbol main (a build with symbols); ide/run also handles stripped builds.
# SIGTERM, SIGHUP and SIGQUIT go to the program without a stop, as in a direct
# run. SIGINT stays the IDE's pause key: passing it on would end the program
# when the user continues after a pause.
handle SIGTERM SIGHUP SIGQUIT nostop noprint pass
tbreak main
commands
  silent
  set {unsigned char} &debugger_notification_level = 1
  continue
end
