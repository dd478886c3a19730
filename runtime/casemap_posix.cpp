// Case mapping from the C library's Unicode tables (C.UTF-8), independent of
// whatever locale the process has selected.
#include "runtime/text.h"

#include <locale.h>
#include <wctype.h>

namespace runtime {
namespace {

locale_t UnicodeLocale()
{
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    }();
    return locale;
}

char32_t KeepLength(char32_t from, wint_t to)
{
    const char32_t mapped = char32_t(to);
    return (from < 0x10000) == (mapped < 0x10000) ? mapped : from;
}

}  // namespace

char32_t SimpleUpper(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return KeepLength(c, towupper_l(wint_t(c), UnicodeLocale()));
}

char32_t SimpleLower(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return KeepLength(c, towlower_l(wint_t(c), UnicodeLocale()));
}

}  // namespace runtime
