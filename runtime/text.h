// UTF-16 text helpers that the programs and the shell share.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

using String = std::u16string;
using StringView = std::u16string_view;

inline constexpr char16_t PathDelim = u'\\';

// Removes every leading and trailing character whose code is below 33.
String Trim(StringView text);
// The same, as a view into the text: no copy of a long text.
StringView TrimmedView(StringView text);

// The text unchanged when it already ends in a backslash, else with one appended.
String IncludeTrailingPathDelimiter(StringView text);

// Case-sensitive substring test.
bool Contains(StringView text, StringView part);

// Simple (one-to-one) case mappings: a code point maps to one code point of the
// same UTF-16 length, so positions in the result are positions in the source.
String UpperCase(StringView text);
String LowerCase(StringView text);

// Replaces every occurrence of pattern, matched without regard to case, scanning
// left to right and never rescanning inserted text.
String ReplaceAllIgnoreCase(StringView source, StringView pattern, StringView replacement);

// UTF-8 bridges for toolkit strings and std::exception::what(); invalid input
// becomes U+FFFD.
std::string ToUtf8(StringView text);
String FromUtf8(std::string_view bytes);

// Host case mapping of one code point; returns the code point itself when the
// mapping is not one-to-one within the same UTF-16 length.
char32_t SimpleUpper(char32_t c);
char32_t SimpleLower(char32_t c);

}  // namespace runtime
