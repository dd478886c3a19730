// The common controls' initialization (Win32), once per process.
#include "shell/win32/common_controls.h"

#include "shell/win32/access.h"
#include "shell/win32/last_error.h"

#include <commctrl.h>

namespace shell::win32 {

void InitializeCommonControls()
{
    static bool done = false;
    if (done)
        return;
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    if (!InitCommonControlsEx(&controls))
        ThrowLastError(u"The common controls could not be initialized");
    done = true;
}

}  // namespace shell::win32
