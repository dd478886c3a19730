// Splitting header-style field lists ("a=1, b=\"x, y\"") into fields, each
// URL-decoded through the ANSI code page.
#pragma once

#include "runtime/codepage.h"
#include "runtime/text.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace runtime {

// A set of characters up to U+00FF; anything above is never a member.
class CharSet {
public:
    constexpr CharSet() = default;
    constexpr CharSet(StringView members)
    {
        for (char16_t c : members)
            Add(c);
    }

    constexpr CharSet& Add(char16_t c)
    {
        if (c <= 0xFF)
            bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
        return *this;
    }
    constexpr CharSet& Remove(char16_t c)
    {
        if (c <= 0xFF)
            bits_[c >> 6] &= ~(std::uint64_t{1} << (c & 63));
        return *this;
    }
    constexpr bool Contains(char16_t c) const { return c <= 0xFF && (bits_[c >> 6] >> (c & 63)) & 1; }

private:
    std::array<std::uint64_t, 4> bits_{};
};

// Appends the fields of content to fields. The text ends at its first U+0000.
// Separators end a field; whitespace, CR and LF are skipped where a field
// starts. A double quote opens a part in which nothing but the closing quote
// or the end of the text ends the field; with stripQuotes, a field that
// begins with a quote is the text between the quotes, and what follows the
// closing quote starts the next field. Every field is passed through
// UrlDecode before it is appended, so a malformed escape throws and the
// fields appended so far stay in the list.
void ExtractHeaderFields(const CharSet& separators, const CharSet& whitespace, StringView content,
                         std::vector<String>& fields, bool stripQuotes, const CodePage& codePage = SystemAnsiCodePage());

// Decodes "+" and "%XX" over the ANSI form of text and converts the bytes
// back. "%%" is a percent sign. A '%' with fewer than two bytes after it throws
// EWebBrokerException, one followed by a non-hex byte throws EConvertError;
// both give the 0-based byte offset, in the ANSI form, just after the '%'.
String UrlDecode(StringView text, const CodePage& codePage = SystemAnsiCodePage());

}  // namespace runtime
