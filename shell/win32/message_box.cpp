// The message box (Win32): the system's MessageBoxW, with the windows it disables.
#include "shell/win32/message_box.h"

#include "shell/win32/convert.h"

#include <optional>

namespace shell::win32 {

int ShowMessageBox(HWND owner, const String& text, const String& caption, unsigned flags, backend::Disable what)
{
    std::optional<DisabledWindows> disabled;
    if (what == backend::Disable::AllOtherWindows)
        disabled.emplace(owner);
    // The shell's flags and results are the system's values.
    return MessageBoxW(owner, ToWide(text), ToWide(caption), flags);
}

}  // namespace shell::win32
