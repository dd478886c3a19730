// What both launchers promise alike: their statuses and every text of their
// own messages (each message is "LAUNCHER: FILE: TEXT"), spelled here once.
#pragma once

#include "ide/core/elf_reader.h"
#include "ide/core/pe_reader.h"

// A macro, so that the texts naming the byte are single literals.
#define IDELAUNCH_LEVEL_SYMBOL "debugger_notification_level"
#define IDELAUNCH_NOT_FROM_SHELL "(it is not one of the programs built with the shell)"
#define IDELAUNCH_WRONG_FORMAT "not an executable for this system"

namespace launch {

constexpr int StatusBadUsage = 2;  // bad options; an unreadable or malformed profile
constexpr int StatusCannotRun = 126;  // found, but not a program that can be started as the IDE would
constexpr int StatusNotFound = 127;

constexpr char LevelSymbol[] = IDELAUNCH_LEVEL_SYMBOL;

// "usage: " NAME UsageArguments, NAME being the launcher's.
constexpr char UsageText[] = "usage: ";
constexpr char UsageArguments[] = " [--env-file FILE] PROGRAM [ARGS...]";
// How an empty PROGRAM is shown.
constexpr char EmptyProgramShown[] = "''";

constexpr char NotFoundText[] = "not found";
constexpr char IsDirectoryText[] = "is a directory";
constexpr char NotExecutableText[] = "not an executable";
constexpr char WrongFormatText[] = IDELAUNCH_WRONG_FORMAT;
constexpr char NoLevelText[] = "exports no " IDELAUNCH_LEVEL_SYMBOL " " IDELAUNCH_NOT_FROM_SHELL;
constexpr char CannotReadText[] = "cannot read";
constexpr char ReplacedText[] = "was replaced by another file each time it was started";
constexpr char SixtyFourBitText[] =
    "is a 64-bit program, which this 32-bit launcher cannot start (use the 64-bit run.exe)";
constexpr char NotStartedText[] = "; the program was not started";
constexpr char CannotSetText[] = "cannot set " IDELAUNCH_LEVEL_SYMBOL ": ";

// The Linux launcher's own.
constexpr char SetIdWarningText[] = "warning: ";
constexpr char SetIdIsText[] = " is set-";
constexpr char SetIdUserText[] = "user";
constexpr char SetIdGroupText[] = "group";
constexpr char SetIdDroppedText[] = "-ID; it runs without that privilege, as under any debugger";
constexpr char NoDefaultProfileText[] = "cannot find the default profile (/proc/self/exe: ";
constexpr char NameOneText[] = "); name one with --env-file";
constexpr char OutOfMemoryText[] = "out of memory";
constexpr char CannotWaitText[] = "cannot wait for the program: ";
constexpr char CannotStartText[] = "cannot start ";
constexpr char CannotTraceText[] = "cannot trace ";
constexpr char ToSetLevelText[] = " to set " IDELAUNCH_LEVEL_SYMBOL ": ";
constexpr char TraceAllowedText[] = " (is ptrace allowed here, and is this launcher itself not being traced?)";
// Each before LevelSymbol, when the program is ended unstarted.
constexpr char LostBeforeSettingText[] = "lost the program before setting ";
constexpr char CannotFindLoadText[] = "cannot find where it was loaded to set ";
constexpr char CannotSetBeforeText[] = "cannot set ";
constexpr char CannotLetGoText[] = "cannot let go after setting ";
constexpr char CannotGoOnText[] = "cannot go on with the program to set ";

// run.exe's own.
constexpr char CannotStartItText[] = "cannot start it: ";
constexpr char LostProgramText[] = "lost the program: ";

// Why the byte cannot be set in an ELF file; nullptr for none.
constexpr const char* ProblemText(elf::Problem problem)
{
    switch (problem) {
    case elf::Problem::None:
        return nullptr;
    case elf::Problem::Script:
        return "is a script, not an ELF executable; start the program it runs";
    case elf::Problem::NotElf:
        return IDELAUNCH_WRONG_FORMAT " (not an ELF file)";
    case elf::Problem::ThirtyTwoBit:
        return "is a 32-bit program; the launcher starts 64-bit programs only";
    case elf::Problem::OtherMachine:
        return IDELAUNCH_WRONG_FORMAT " (an ELF file for another machine)";
    case elf::Problem::NotExecutable:
        return "not an executable (an object file or a core dump)";
    case elf::Problem::NoDynamicSymbols:
        return "has no dynamic symbol table, so no " IDELAUNCH_LEVEL_SYMBOL " " IDELAUNCH_NOT_FROM_SHELL;
    case elf::Problem::NoLevel:
        return NoLevelText;
    case elf::Problem::CopyRelocated:
        return "its " IDELAUNCH_LEVEL_SYMBOL
               " is a copy of a shared library's, made by the loader after the launcher writes it (a copy "
               "relocation); define the byte in the program itself (link the shell's library statically)";
    case elf::Problem::NotWritable:
        return IDELAUNCH_LEVEL_SYMBOL " is not in a writable segment";
    }
    return nullptr;
}

// Why the byte cannot be set in a PE file; nullptr for none.
constexpr const char* ProblemText(pe::Result result)
{
    switch (result) {
    case pe::Result::NotPe:
        return IDELAUNCH_WRONG_FORMAT " (not a PE file)";
    case pe::Result::NotFound:
        return NoLevelText;
    case pe::Result::Found:
        return nullptr;
    }
    return nullptr;
}

}  // namespace launch
