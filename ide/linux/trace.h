// Starting the program under a brief trace that sets the byte, then staying
// as its parent: signals sent to the launcher go on to the program, and the
// launcher ends as the program ended.
#pragma once

#include "system.h"

#include "ide/core/elf_reader.h"

namespace launch {

struct FileIdentity {
    unsigned devMajor, devMinor;
    std::uint64_t inode;
};

struct Launch {
    long fd;  // the inspected file
    FileIdentity identity;  // of that file, which the exec must have started
    const char* path;  // executed by this path, which the program sees as its own
    char** argv;  // the program's
    char** envp;
    elf::Target target;
    Str shown;
    bool lastAttempt;  // a file swapped in at the exec is refused, not inspected again
};

// Returns only when what the exec started was not the file inspected (it
// was renamed over in between) and this was not the last attempt: nothing of
// it ran, and the launch can begin again.
void Run(const Launch& launch);

}  // namespace launch
