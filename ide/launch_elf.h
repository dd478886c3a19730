// Finding the debugger-notification byte in an ELF executable, as the
// program's loader sees the file: through its program headers and PT_DYNAMIC.
#pragma once

#include "launch_system.h"

namespace launch {

struct Target {
    bool positionIndependent = false;
    std::uint64_t entry = 0;  // as linked
    std::uint64_t levelAddress = 0;  // as linked
};

// The open file fd, shown as shown in messages; refuses it with a message
// and status 126 if the byte cannot be set in it.
Target Inspect(Str shown, long fd);

}  // namespace launch
