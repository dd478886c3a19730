// Stand-ins for characters that a code page cannot hold.
#pragma once

namespace runtime {

// The one character that stands in for c where the code page lacks c: the
// base letter of an accented Latin letter, the ASCII form of a typographic
// quote, dash or space, the ASCII character of a full-width form. Zero when
// there is none; the caller then uses the code page's default character.
char16_t BestFitFor(char32_t c);

}  // namespace runtime
