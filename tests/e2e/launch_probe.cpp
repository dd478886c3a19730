// Reports the launch context and exits with the status it was given, so the
// IDE launcher can be checked without a window. With "wait" as its first
// argument it stays until a signal ends it. Built for both systems.
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <process.h>
extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
#else
#include <unistd.h>
#endif

int main(int argc, char* argv[])
{
    std::printf("IsRunFromIde=%d\n", shell::IsRunFromIde() ? 1 : 0);
    for (const char* name : {"BDS", "DELPHI", "BDSLIB", "Platform", "CALLER_VARIABLE"}) {
        const char* value = std::getenv(name);
        std::printf("%s=%s\n", name, value ? value : "<unset>");
    }
    // Each argument in hex, so spaces, quotes and empty ones show exactly.
    for (int i = 1; i < argc; ++i) {
        std::printf("ARG=");
        for (const char* c = argv[i]; *c; ++c) {
            std::printf("%02x", static_cast<unsigned char>(*c));
        }
        std::printf("\n");
    }
#ifdef _WIN32
    std::printf("PID=%d\n", _getpid());
#else
    std::printf("PID=%d\n", static_cast<int>(getpid()));
#endif
    if (argc > 1 && std::strcmp(argv[1], "wait") == 0) {
        std::printf("READY\n");
        std::fflush(stdout);
        for (;;) {
#ifdef _WIN32
            Sleep(1000);
#else
            pause();
#endif
        }
    }
    std::fflush(stdout);
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
