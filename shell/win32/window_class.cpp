// The module instance and window class registration (Win32).
#include "shell/win32/window_class.h"

#include "shell/win32/last_error.h"

namespace shell::win32 {
namespace {
bool failRegistrationForTesting = false;
}

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

void FailClassRegistrationForTesting(bool fail) { failRegistrationForTesting = fail; }

void RegisterWindowClass(const WNDCLASSEXW& windowClass)
{
    WNDCLASSEXW registered = windowClass;
    if (failRegistrationForTesting)
        registered.cbSize = 0;
    if (!RegisterClassExW(&registered) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        ThrowLastError(u"The window class could not be registered");
}

}  // namespace shell::win32
