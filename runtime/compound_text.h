// Window names for X11 window managers that read only WM_NAME: Latin-1 as
// STRING where that holds the text, else ICCCM's compound text.
#pragma once

#include "runtime/text.h"

#include <string>

namespace runtime {

struct X11Text {
    std::string bytes;
    bool latin1 = true;  // STRING; else COMPOUND_TEXT
};

// ASCII and Latin-1 as they are, Japanese (and what else JIS X 0208 holds)
// in the right half, anything else in UTF-8 segments; the same in every
// locale, where Xlib's conversion depends on the caller's.
// An unpaired surrogate becomes U+FFFD.
X11Text ToX11Text(StringView text);

}  // namespace runtime
