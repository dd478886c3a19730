// What both launchers promise alike: their statuses and the texts of their
// own failures (each message is "LAUNCHER: FILE: TEXT").
#pragma once

namespace launch {

constexpr int StatusBadUsage = 2;  // bad options; an unreadable or malformed profile
constexpr int StatusCannotRun = 126;  // found, but not a program that can be started as the IDE would
constexpr int StatusNotFound = 127;

constexpr char LevelSymbol[] = "debugger_notification_level";

constexpr char NotFoundText[] = "not found";
constexpr char IsDirectoryText[] = "is a directory";
constexpr char NotExecutableText[] = "not an executable";
constexpr char WrongFormatText[] = "not an executable for this system";
constexpr char NoLevelText[] =
    "exports no debugger_notification_level (it is not one of the programs built with the shell)";
constexpr char CannotReadText[] = "cannot read";
constexpr char ReplacedText[] = "was replaced by another file each time it was started";
constexpr char SixtyFourBitText[] =
    "is a 64-bit program, which this 32-bit launcher cannot start (use the 64-bit run.exe)";

}  // namespace launch
