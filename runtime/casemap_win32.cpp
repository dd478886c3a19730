// Case mapping as Windows does it (CharUpperBuffW / CharLowerBuffW).
#include "runtime/text.h"
#include "runtime/utf16.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace runtime {
namespace {

using Mapper = DWORD(WINAPI*)(LPWSTR, DWORD);

// Maps one code point through a buffer of UTF-16 units: U+1F600 goes in as D83D DE00. A value
// above U+10FFFF comes back unchanged, since no surrogate pair can hold it.
char32_t MapOne(char32_t c, Mapper map)
{
    wchar_t units[2];
    DWORD length = 1;
    if (c < 0x10000) {
        units[0] = static_cast<wchar_t>(c);
    } else if (c <= 0x10FFFF) {
        units[0] = static_cast<wchar_t>(HighSurrogateOf(c));
        units[1] = static_cast<wchar_t>(LowSurrogateOf(c));
        length = 2;
    } else {
        return c;
    }
    // The result counts only if it has the same form as the input, one plain unit or one valid
    // pair; otherwise c is kept, so mapping never changes a text's length in units.
    if (map(units, length) != length)
        return c;
    if (length == 1)
        return IsSurrogate(char16_t(units[0])) ? c : units[0];
    if (!IsHighSurrogate(char16_t(units[0])) || !IsLowSurrogate(char16_t(units[1])))
        return c;
    return CombineSurrogates(char16_t(units[0]), char16_t(units[1]));
}

}  // namespace

char32_t SimpleUpper(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return MapOne(c, CharUpperBuffW);
}

char32_t SimpleLower(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return MapOne(c, CharLowerBuffW);
}

}  // namespace runtime
