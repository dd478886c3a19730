// The program's file on Linux: found through PATH, opened once, inspected.
#pragma once

#include "trace.h"

namespace launch {

// The file a shell would run for name, a name without /; refuses it with a
// message and status 126 or 127 if there is none.
const char* FindInPath(Str name, char** environment);

// The program at path opened, its identity kept for the exec's check; a
// message and status 126 or 127 if it cannot be.
long OpenProgram(Str shown, const char* path, FileIdentity& identity);

// Where the byte is in the open file fd; refuses it with a message and
// status 126 if the byte cannot be set in it.
elf::Target Inspect(Str shown, long fd);

}  // namespace launch
