// Conversion between UTF-16 and the host's ANSI code page.
#pragma once

#include "runtime/text.h"

#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// A code page named the way the host names it: an iconv character set on
// POSIX ("UTF-8", "CP1252", "CP932"), a numeric code page on Windows ("1252").
struct CodePage {
    std::string name;
};

// The ANSI code page of the user's locale (LC_ALL/LC_CTYPE/LANG; CP_ACP on Windows).
const CodePage& SystemAnsiCodePage();

// The code page of a POSIX locale as SystemAnsiCodePage gives it for that
// locale ("" is the user's): C and POSIX count as UTF-8, Shift_JIS is CP932,
// and a character set the converter does not know, or a locale that cannot be
// loaded, is UTF-8.
CodePage AnsiCodePageOfLocale(const char* locale);

// A character the code page cannot hold becomes exactly one character: its
// best fit when the code page holds that, else the code page's default '?'.
std::string ToAnsi(StringView text, const CodePage& codePage = SystemAnsiCodePage());

// Bytes that are not valid in the code page become U+FFFD.
String FromAnsi(std::string_view bytes, const CodePage& codePage = SystemAnsiCodePage());

// The exact ANSI form, or nothing when some character would be substituted.
std::optional<std::string> ToAnsiExact(StringView text, const CodePage& codePage = SystemAnsiCodePage());

// Whether every ASCII character converts to the byte of the same value and
// back, so that ToAnsi and FromAnsi of ASCII text are plain copies.
bool KeepsAscii(const CodePage& codePage = SystemAnsiCodePage());

}  // namespace runtime
