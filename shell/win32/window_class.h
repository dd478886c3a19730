// The module the backend's windows belong to, and the registration of their classes.
#pragma once

#include "shell/win32/access.h"

namespace shell::win32 {

HINSTANCE Instance();

// Registers the class; a class registered already counts as done. Throws
// with the system's reason when it cannot be registered.
void RegisterWindowClass(const WNDCLASSEXW& windowClass);

// For the tests: while set, every class is registered with a size the system
// refuses, so that the registration fails with the system's own reason.
void FailClassRegistrationForTesting(bool fail);

}  // namespace shell::win32
