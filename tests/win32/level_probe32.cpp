// A 32-bit program exporting the debugger-notification byte, for the check
// that the export reader handles PE32 as it does PE32+.
extern "C" {
__declspec(dllexport) volatile unsigned char debugger_notification_level = 0;
}

int main() { return debugger_notification_level; }
