// The program's environment on Linux: the profile read from any file or
// stream and laid over the caller's environment.
#pragma once

#include "launch_system.h"

namespace launch {

struct Profile {
    char** entries;  // NAME=VALUE, NUL-terminated
    std::size_t count;
};

// The profile at path, read to its end (a pipe or FIFO too); a message and
// status 2 if it cannot be read or is malformed.
Profile ReadProfile(const char* path);

// The profile installed beside the launcher.
const char* DefaultProfile();

// The caller's environment with the profile laid over it; for a name the
// profile sets twice, the later line wins. Linear in the sizes of both.
char** ProgramEnvironment(char** callerEnvironment, const Profile& profile);

}  // namespace launch
