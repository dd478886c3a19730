// The common controls library the manifest asks for.
#pragma once

namespace shell::win32 {

// The common controls of the manifest's version, once per process; throws
// with the system's reason when they cannot be initialized.
void InitializeCommonControls();

}  // namespace shell::win32
