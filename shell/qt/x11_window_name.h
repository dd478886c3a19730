// WM_NAME for window managers that read no UTF-8 (twm, ctwm): the toolkit
// writes it in the locale's encoding, and in the C locale as UTF-8 bytes
// typed as Latin-1.
#pragma once

namespace shell::qt {

// From now on each top-level window's WM_NAME is its title as STRING or
// COMPOUND_TEXT, written before the window is mapped and after each change.
void WriteLegacyWindowNames();

}  // namespace shell::qt
