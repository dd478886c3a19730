// The launch context: the byte the IDE's debugger writes, and the test on it.
#include "shell/shell.h"

extern "C" {
__attribute__((visibility("default"), used)) volatile unsigned char debugger_notification_level = 0;
}

namespace shell {

bool IsRunFromIde()
{
    return debugger_notification_level != 0;
}

}  // namespace shell
