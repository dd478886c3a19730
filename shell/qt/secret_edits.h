// Keeps the text of password edits off the accessibility bus.
#pragma once

namespace shell::qt {

// From now on an accessibility event of an edit that masks its text carries
// one '*' per character in place of the characters themselves.
void MaskSecretTextEvents();

}  // namespace shell::qt
