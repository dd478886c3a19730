// Starting the program under a brief trace that sets the byte, then staying
// as its parent: signals sent to the launcher go on to the program, and the
// launcher ends as the program ended.
#pragma once

#include "launch_elf.h"

namespace launch {

struct Launch {
    long fd;      // the inspected file, executed as it is
    char** argv;  // the program's
    char** envp;
    Target target;
    Str shown;
};

[[noreturn]] void Run(const Launch& launch);

}  // namespace launch
