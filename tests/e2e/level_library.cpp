// A shared library that defines the debugger-notification byte, for a
// program that takes its copy (tests of the launcher's copy-relocation case).
extern "C" {
__attribute__((visibility("default"))) volatile unsigned char debugger_notification_level = 0;
}
