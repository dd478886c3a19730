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
// locale ("" is the user's): C and POSIX count as UTF-8, every Shift_JIS
// (SJIS, SHIFT_JISX0213, WINDOWS-31J) is CP932, and a character set the
// converter does not know, or a locale that cannot be loaded, is UTF-8.
CodePage AnsiCodePageOfLocale(const char* locale);

// Both directions convert as Windows converts (MultiByteToWideChar and
// WideCharToMultiByte, flags 0, default characters): on POSIX too for every
// character set that is a Windows code page (UTF-8, 874, 932, 936, 949, 950,
// 1250-1258 under any of the C library's names, and ISO-8859-x, KOI8-R/U and
// EUC-JP as Windows' 28591..., 20866, 21866, 20932). Other character sets go
// through iconv in the same spirit.

// A character the code page cannot hold becomes its best fit in that code
// page, else the default '?', one for each UTF-16 unit; UTF-8 writes a lone
// surrogate as U+FFFD.
std::string ToAnsi(StringView text, const CodePage& codePage = SystemAnsiCodePage());

// Bytes that are not valid in the code page become what Windows makes of
// them: the code page's own character for an undefined byte or pair
// (U+0081, U+30FB, ...), U+FFFD in UTF-8 (one for a sequence the end cuts
// short); through iconv, U+FFFD for each invalid sequence.
String FromAnsi(std::string_view bytes, const CodePage& codePage = SystemAnsiCodePage());

// The exact ANSI form, or nothing when some character would be substituted.
std::optional<std::string> ToAnsiExact(StringView text, const CodePage& codePage = SystemAnsiCodePage());

// Whether every ASCII character converts to the byte of the same value and
// back, so that ToAnsi and FromAnsi of ASCII text are plain copies.
bool KeepsAscii(const CodePage& codePage = SystemAnsiCodePage());

}  // namespace runtime
