// Reads the byte a shared library defines; built without position
// independence, so that the byte is the program's copy, made by the loader.
#include <cstdio>

extern "C" volatile unsigned char debugger_notification_level;

int main()
{
    std::printf("IsRunFromIde=%d\n", debugger_notification_level ? 1 : 0);
    return 0;
}
