// Case mapping as Windows does it (CharUpperBuffW / CharLowerBuffW).
#include "runtime/text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace runtime {
namespace {

using Mapper = DWORD(WINAPI*)(LPWSTR, DWORD);

char32_t MapOne(char32_t c, Mapper map)
{
    wchar_t units[2];
    DWORD length = 1;
    if (c < 0x10000) {
        units[0] = static_cast<wchar_t>(c);
    } else if (c <= 0x10FFFF) {
        units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        length = 2;
    } else {
        return c;
    }
    if (map(units, length) != length)
        return c;
    if (length == 1)
        return (units[0] >= 0xD800 && units[0] <= 0xDFFF) ? c : units[0];
    if (units[0] < 0xD800 || units[0] > 0xDBFF || units[1] < 0xDC00 || units[1] > 0xDFFF)
        return c;
    return 0x10000 + ((char32_t(units[0]) - 0xD800) << 10) + (char32_t(units[1]) - 0xDC00);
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
