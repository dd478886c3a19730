// The launch context: the byte the IDE's debugger writes, and the test on it.
#include "shell/shell.h"

#ifdef _WIN32
// In the executable's PE export table, where the IDE's debugger looks it up.
#define IDELAUNCH_EXPORTED __declspec(dllexport)
#else
#define IDELAUNCH_EXPORTED __attribute__((visibility("default")))
#endif

extern "C" {
IDELAUNCH_EXPORTED __attribute__((used)) volatile unsigned char debugger_notification_level = 0;
}

namespace shell {

bool IsRunFromIde() { return debugger_notification_level != 0; }

}  // namespace shell
