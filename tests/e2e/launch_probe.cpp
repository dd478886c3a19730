// Reports the launch context and exits with the status it was given, so the
// IDE launcher can be checked without a window.
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    std::printf("IsRunFromIde=%d\n", shell::IsRunFromIde() ? 1 : 0);
    for (const char* name : {"BDS", "DELPHI", "BDSLIB", "Platform", "CALLER_VARIABLE"}) {
        const char* value = std::getenv(name);
        std::printf("%s=%s\n", name, value ? value : "<unset>");
    }
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
