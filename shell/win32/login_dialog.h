// The Win32 login dialog's test hook; the dialog itself is reached through the backend.
#pragma once

namespace shell::win32 {

// For the tests: the window classes the login dialog is made with from now on,
// its own and that of its edits (one never registered makes that part fail);
// null gives the usual class back.
void UseLoginClassesForTesting(const wchar_t* dialogClass, const wchar_t* editClass);

}  // namespace shell::win32
