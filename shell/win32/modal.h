// The owner rule and the disabled windows of the backend's modal boxes and dialogs.
#pragma once

#include "shell/backend.h"
#include "shell/win32/access.h"

#include <vector>

namespace shell::win32 {

// Keeps the most recently active window of the program; each window's
// procedure calls it on activation.
void NoteActivated(HWND window);

// The active window, else the most recently active one still shown, else the
// main form.
HWND ApplicationModalOwner(const Form* mainForm);

// For its life, every visible, enabled top-level window of the program but
// the owner is disabled; afterwards they are enabled again and the owner is
// active. (The system's boxes and dialogs disable the owner themselves.)
class DisabledWindows {
public:
    explicit DisabledWindows(HWND owner);
    ~DisabledWindows();
    DisabledWindows(const DisabledWindows&) = delete;
    DisabledWindows& operator=(const DisabledWindows&) = delete;

private:
    static BOOL CALLBACK DisableOther(HWND window, LPARAM self);

    HWND owner_;
    std::vector<HWND> disabled_;
};

}  // namespace shell::win32
