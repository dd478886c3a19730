# For an IDE's own gdb session (VS Code, Qt Creator, CLion): source this before
# the program runs, with or without a program loaded yet. It sets the
# debugger-notification level when the C library starts the program, before
# the program's own code (its constructors, main), stripped or not, and
# without a stop the IDE would see: the write is the condition of a
# breakpoint that never stops. A program without the byte runs as it is.
# SIGTERM, SIGHUP and SIGQUIT go to the program without a stop, as in a direct
# run. SIGINT stays the IDE's pause key: passing it on would end the program
# when the user continues after a pause.
handle SIGTERM SIGHUP SIGQUIT nostop noprint pass
set breakpoint pending on
break __libc_start_main if (*(unsigned char *) &debugger_notification_level = 1) == 0
set breakpoint pending auto
