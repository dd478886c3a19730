// The owner rule and the disabled windows of modal boxes and dialogs (Win32).
#include "shell/win32/modal.h"

namespace shell::win32 {
namespace {

// Picks the owner for modal windows and keeps the thread's other top-level windows disabled while
// one runs. NoteActivated feeds this handle, the fallback when the thread has no active top-level
// window of its own.
HWND lastActive = nullptr;

bool IsOwnTopLevel(HWND window)
{
    return window && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId() &&
           GetAncestor(window, GA_ROOT) == window;
}

}  // namespace

void NoteActivated(HWND window) { lastActive = window; }

HWND ApplicationModalOwner(const Form* mainForm)
{
    if (HWND active = GetActiveWindow(); IsOwnTopLevel(active))
        return active;
    if (IsWindow(lastActive) && IsWindowVisible(lastActive) && IsOwnTopLevel(lastActive))
        return lastActive;
    return mainForm ? WindowOf(*mainForm) : nullptr;
}

// A function, not a lambda: 32-bit Windows calls it as __stdcall.
BOOL CALLBACK DisabledWindows::DisableOther(HWND window, LPARAM self)
{
    auto* windows = reinterpret_cast<DisabledWindows*>(self);
    // Windows already disabled are not recorded, so a nested scope leaves those of the outer one
    // disabled when it ends.
    if (window != windows->owner_ && IsWindowVisible(window) && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        windows->disabled_.push_back(window);
    }
    return TRUE;
}

DisabledWindows::DisabledWindows(HWND owner) : owner_(owner)
{
    EnumThreadWindows(GetCurrentThreadId(), DisableOther, reinterpret_cast<LPARAM>(this));
}

DisabledWindows::~DisabledWindows()
{
    // A window can be destroyed while the scope lasts, so each handle is tested first.
    for (HWND window : disabled_)
        if (IsWindow(window))
            EnableWindow(window, TRUE);
    if (owner_ && IsWindow(owner_)) {
        SetActiveWindow(owner_);
        SetForegroundWindow(owner_);
    }
}

}  // namespace shell::win32
