// ANSI code page conversion on Windows: WideCharToMultiByte and
// MultiByteToWideChar with the default flags, so characters outside the code
// page take Windows' best-fit substitutes.
#include "runtime/codepage.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <climits>
#include <map>
#include <stdexcept>
#include <string>

namespace runtime {
namespace {

// Turns a decimal name into the number the Windows calls take. The whole name must be digits that
// stoul consumes: "1252x" stops after 4 of 5 characters and is refused, as is a page the system
// does not have.
UINT CodePageNumber(const CodePage& codePage)
{
    std::size_t used = 0;
    unsigned long number = 0;
    try {
        number = std::stoul(codePage.name, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != codePage.name.size() || number > 65535 || !IsValidCodePage(UINT(number)))
        throw std::invalid_argument("unknown code page: " + codePage.name);
    // The system's own page goes through CP_ACP, as the host's default conversion does.
    return UINT(number) == GetACP() ? CP_ACP : UINT(number);
}

int Length(std::size_t size)
{
    // The Windows calls take int lengths, so the size is checked before narrowing; a wrapped value
    // could turn negative, and -1 would mean null-terminated text.
    if (size > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("text too long to convert");
    return static_cast<int>(size);
}

// UTF-7, UTF-8, GB18030 and the ISO-2022 pages reject the default-character arguments.
bool TakesDefaultChar(UINT cp)
{
    // CP_ACP is only an alias. The real number is compared, because the system page can itself be
    // UTF-8.
    if (cp == CP_ACP)
        cp = GetACP();
    return cp != CP_UTF7 && cp != CP_UTF8 && cp != 54936 && !(cp >= 50220 && cp <= 50229) && cp != 42;
}

// Converts in two passes, the first only measuring the output. Empty text returns early because
// Windows treats a zero length as an error. On an early return usedDefault is not written, so the
// caller must initialise it.
std::string Encode(StringView text, UINT cp, bool* usedDefault)
{
    if (text.empty())
        return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int wideLength = Length(text.size());
    BOOL defaulted = FALSE;
    BOOL* defaultedOut = usedDefault && TakesDefaultChar(cp) ? &defaulted : nullptr;
    const int size = WideCharToMultiByte(cp, 0, wide, wideLength, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(cp, 0, wide, wideLength, out.data(), size, nullptr, defaultedOut);
    if (usedDefault)
        *usedDefault = defaulted != FALSE;
    return out;
}

}  // namespace

const CodePage& SystemAnsiCodePage()
{
    // Stored in decimal, the form CodePageNumber parses, and read once per process.
    static const CodePage codePage{std::to_string(GetACP())};
    return codePage;
}

std::string ToAnsi(StringView text, const CodePage& codePage)
{
    return Encode(text, CodePageNumber(codePage), nullptr);
}

String FromAnsi(std::string_view bytes, const CodePage& codePage)
{
    // Resolved before the empty check, so an unknown code page throws even for empty input.
    const UINT cp = CodePageNumber(codePage);
    if (bytes.empty())
        return {};
    const int byteLength = Length(bytes.size());
    const int size = MultiByteToWideChar(cp, 0, bytes.data(), byteLength, nullptr, 0);
    // When Windows cannot convert at all, each byte becomes one U+FFFD, so the failure stays
    // visible in the text.
    if (size <= 0)
        return String(bytes.size(), char16_t(0xFFFD));
    String out(static_cast<std::size_t>(size), u'\0');
    MultiByteToWideChar(cp, 0, bytes.data(), byteLength, reinterpret_cast<wchar_t*>(out.data()), size);
    return out;
}

std::optional<std::string> ToAnsiExact(StringView text, const CodePage& codePage)
{
    const UINT cp = CodePageNumber(codePage);
    bool defaulted = false;
    // For pages that cannot report defaults, such as UTF-8, the flag stays false and the round
    // trip alone decides: a lone surrogate is written as U+FFFD and no longer equals the input.
    std::string bytes = Encode(text, cp, &defaulted);
    // Best-fit substitutes are not reported as defaults; the round trip shows them.
    if (defaulted || FromAnsi(bytes, codePage) != text)
        return std::nullopt;
    return bytes;
}

// Tests the 128 ASCII characters singly, then as one text in case a byte affects its neighbours,
// and remembers the answer by name. UTF-7 fails at '+', which it writes as "+-". An unknown page
// throws before anything is stored.
bool KeepsAscii(const CodePage& codePage)
{
    static std::map<std::string, bool> known;
    auto found = known.find(codePage.name);
    if (found != known.end())
        return found->second;
    String all;
    std::string allBytes;
    bool keeps = true;
    for (char16_t c = 0; c < 0x80 && keeps; ++c) {
        const String unit(1, c);
        const std::string byte(1, char(c));
        keeps = ToAnsi(unit, codePage) == byte && FromAnsi(byte, codePage) == unit;
        all += unit;
        allBytes += byte;
    }
    keeps = keeps && ToAnsi(all, codePage) == allBytes && FromAnsi(allBytes, codePage) == all;
    known.emplace(codePage.name, keeps);
    return keeps;
}

}  // namespace runtime
