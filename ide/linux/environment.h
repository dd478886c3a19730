// The program's environment on Linux: the profile read from any file or
// stream and laid over the caller's environment.
#pragma once

#include "system.h"

namespace launch {

struct Profile {
    char** entries;  // NAME=VALUE, NUL-terminated
    std::size_t count;
};

// The profile at path, read to its end (a pipe or FIFO too) and closed
// before the program is opened, so that it needs no descriptor beside it
// (ulimit -n); a failure to read is kept for ParseProfile to report.
struct ProfileText {
    const char* path;
    char* text;  // two bytes longer than size
    std::size_t size;
    long error;
};
ProfileText LoadProfile(const char* path);

// Its entries; a message and status 2 if it could not be read or is malformed.
Profile ParseProfile(const ProfileText& loaded);

// The profile installed beside the launcher.
const char* DefaultProfile();

// The caller's environment with the profile laid over it; for a name the
// profile sets twice, the later line wins. Linear in the sizes of both.
char** ProgramEnvironment(char** callerEnvironment, const Profile& profile);

}  // namespace launch
