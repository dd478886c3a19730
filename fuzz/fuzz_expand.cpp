// libFuzzer target over the header field splitter, URL decoding and the path
// expander. The first input byte picks the code page and how the rest becomes
// text; every check below holds for any input, so a finding is a real bug.
#include "pathexpand/expand.h"
#include "runtime/exceptions.h"
#include "runtime/header_fields.h"
#include "runtime/utf16.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

using runtime::CodePage;
using runtime::String;
using runtime::StringView;

// ISO646-JP does not keep ASCII (0x5C is a yen sign), so every part of it
// goes through iconv rather than the ASCII shortcut; the others convert as
// Windows does.
const CodePage CodePages[] = {{"UTF-8"}, {"CP1252"}, {"CP932"}, {"ISO646-JP"}};

const String TruncatedPrefix = u"URL 表記用エンコード（%XX）文字列のエラー：位置 - ";
const String NotHexPrefix = u"URL 表記エンコードでは許されない文字 (";
const String NotHexInfix = u")：位置 - ";

const runtime::CharSet Separators(u")");
const runtime::CharSet Whitespace(u"$(/\\");
const runtime::CharSet Skip(u"$(/\\\r\n");

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void Require(bool condition, const char* what)
{
    if (!condition)
        Fail(what);
}

bool IsStop(char16_t c) { return c == u')' || c == u'\r' || c == u'\n' || c == u'\0'; }

bool ValidUtf16(StringView text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (runtime::IsHighSurrogate(c)) {
            if (!runtime::PairStartsAt(text, i))
                return false;
            ++i;
        } else if (runtime::IsLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

bool HasAny(StringView text, StringView chars) { return text.find_first_of(chars) != StringView::npos; }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The decimal number at the end of a message, or -1.
long TrailingNumber(StringView message, std::size_t from)
{
    if (from >= message.size() || message.size() - from > 9)
        return -1;
    long value = 0;
    for (std::size_t i = from; i < message.size(); ++i) {
        if (message[i] < u'0' || message[i] > u'9')
            return -1;
        value = value * 10 + (message[i] - u'0');
    }
    return value;
}

// Checks an escape failure against the ANSI bytes it was raised for; with no
// bytes at hand (the expander does not say which part failed) only the shape.
void CheckFailure(const runtime::Exception& error, bool truncated, const std::string* bytes, const CodePage& codePage)
{
    const String& message = error.Message();
    long offset = -1;
    String shown;
    if (truncated) {
        Require(message.starts_with(TruncatedPrefix), "truncated escape message");
        offset = TrailingNumber(message, TruncatedPrefix.size());
    } else {
        Require(message.starts_with(NotHexPrefix), "non-hex escape message");
        const std::size_t infix = message.rfind(NotHexInfix);
        Require(infix != String::npos && infix >= NotHexPrefix.size(), "non-hex escape message");
        shown = message.substr(NotHexPrefix.size(), infix - NotHexPrefix.size());
        Require(shown.starts_with(u"%"), "non-hex escape shows its '%'");
        offset = TrailingNumber(message, infix + NotHexInfix.size());
    }
    Require(offset >= 1, "escape offset");
    if (!bytes)
        return;
    const std::size_t at = std::size_t(offset);
    Require(at <= bytes->size() && (*bytes)[at - 1] == '%', "offset is just after a '%'");
    const std::size_t after = bytes->size() - at;
    if (truncated) {
        Require(after < 2, "truncated escape has fewer than two bytes after it");
    } else {
        Require(after >= 2 && !(IsHex((*bytes)[at]) && IsHex((*bytes)[at + 1])), "non-hex escape has a non-hex byte");
        Require(shown == runtime::FromAnsi(bytes->substr(at - 1, 3), codePage), "non-hex escape shows its bytes");
    }
}

// Runs call; lets only the two escape failures through, checked.
template <class Call>
bool Guarded(Call call, const std::string* bytes, const CodePage& codePage)
{
    try {
        call();
        return true;
    } catch (const runtime::EUrlEncodingError& e) {
        CheckFailure(e, true, bytes, codePage);
    } catch (const runtime::EConvertError& e) {
        CheckFailure(e, false, bytes, codePage);
    } catch (...) {
        Fail("an exception other than the two escape failures");
    }
    return false;
}

// Outside quotes a field holds no stop character and does not start with a
// skipped one; there is at most one quoted part and it ends the field. A
// field whose leading quote was stripped is the text right after a quote and
// holds no quote itself.
// A field that opened with a quote is the text after that quote.
void CheckFields(StringView text, const runtime::FieldList& fields)
{
    std::size_t stops = 0;
    for (char16_t c : text)
        stops += IsStop(c) || c == u'"';
    Require(fields.size() <= stops + 1, "more fields than stop characters");

    std::size_t cursor = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const String field(fields[i]);
        Require(field.find(u'\0') == String::npos, "NUL in a field");
        const std::size_t open = field.find(u'"');
        const StringView plain = StringView(field).substr(0, open);
        bool shaped = std::none_of(plain.begin(), plain.end(), IsStop) && (field.empty() || !Skip.Contains(field[0]));
        if (open != String::npos) {
            const std::size_t close = field.find(u'"', open + 1);
            shaped = shaped && (close == String::npos || close + 1 == field.size());
        }
        std::size_t found = text.find(field, cursor);
        if (!shaped || found == StringView::npos) {
            Require(open == String::npos, "field shape");
            found = text.find(u'"' + field, cursor);
            Require(found != StringView::npos, "stripped field follows a quote");
            ++found;
        }
        cursor = found + field.size();
    }
}

String PercentEncode(std::string_view bytes, bool lowerCase)
{
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    String out;
    for (unsigned char b : bytes) {
        out.push_back(u'%');
        out.push_back(char16_t(digits[b >> 4]));
        out.push_back(char16_t(digits[b & 15]));
    }
    return out;
}

// The expansion step by step over the splitter's list, with none of the
// expander's shortcuts: the expander must give the same text.
String ExpandByList(StringView text, const std::function<String(StringView)>& lookup, const CodePage& codePage)
{
    // The list views the text it was split from.
    const String trimmed = runtime::Trim(text);
    runtime::FieldList fields;
    runtime::ExtractHeaderFields(Separators, Whitespace, trimmed, fields, false, codePage);
    String result;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const String segment(fields[i]);
        if (runtime::Trim(segment).empty())
            continue;
        const String value = lookup(segment);
        if (!value.empty())
            result = i == 0 ? result + value : runtime::IncludeTrailingPathDelimiter(result) + value;
        else
            result = result.empty() ? segment : runtime::IncludeTrailingPathDelimiter(result) + segment;
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 8192)
        return 0;
    // Bits 0-1 pick the code page, bit 2 reads the rest as raw UTF-16LE
    // (lone surrogates included) instead of UTF-8, bit 3 picks lower-case hex.
    const std::uint8_t mode = data[0];
    const CodePage& codePage = CodePages[mode & 3];
    const bool utf8 = codePage.name == "UTF-8";
    String text;
    if (mode & 4) {
        for (std::size_t i = 1; i + 1 < size; i += 2)
            text.push_back(char16_t(data[i] | data[i + 1] << 8));
    } else {
        text = runtime::FromUtf8(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    }
    const bool valid = ValidUtf16(text);
    const StringView content = StringView(text).substr(0, text.find(u'\0'));
    // Without these, decoding under UTF-8 gives valid text back unchanged.
    // Nor may quotes and surrogate pairs meet: the unit after a closing quote
    // belongs to no field, and when that is the first of a pair, the field
    // after it starts with a lone surrogate, which decoding replaces.
    const bool plain = utf8 && valid && !HasAny(content, u"%+") &&
                       (!HasAny(content, u"\"") || std::none_of(content.begin(), content.end(), runtime::IsSurrogate));

    // Splitter.
    for (const bool strip : {true, false}) {
        runtime::FieldList fields;
        const bool ok =
            Guarded([&] { runtime::ExtractHeaderFields(Separators, Whitespace, text, fields, strip, codePage); },
                    nullptr, codePage);
        Require(ok || !plain, "splitting plain text failed");
        if (plain && strip) {
            for (std::size_t i = 0; i < fields.size(); ++i)
                Require(fields[i].find(u'"') == StringView::npos, "quote left after stripping");
        } else if (plain) {
            CheckFields(content, fields);
        }
    }

    // URL decoding: checked offsets, identity on plain text, and every byte
    // escaped decodes to what the code page makes of the text.
    {
        const std::string bytes = runtime::ToAnsi(text, codePage);
        String decoded;
        const bool ok = Guarded([&] { decoded = runtime::UrlDecode(text, codePage); }, &bytes, codePage);
        // Not the text: transliteration may turn a fullwidth percent sign into '%'.
        if (bytes.find('%') == std::string::npos)
            Require(ok, "decoding without '%' failed");
        if (utf8 && valid && !HasAny(text, u"%+"))
            Require(decoded == text, "decoding plain text changed it");
        if (bytes.find_first_of("%+") == std::string::npos)
            Require(decoded == runtime::FromAnsi(bytes, codePage), "decoding without escapes is the round trip");
        const String escaped = PercentEncode(bytes, mode & 8);
        Require(runtime::UrlDecode(escaped, codePage) == runtime::FromAnsi(bytes, codePage),
                "escaped bytes round trip");
    }

    // Expander with nothing set: text free of everything that splits, quotes
    // or decodes comes back trimmed, less the characters skipped at its start.
    const auto unset = [](StringView) { return String(); };
    if (plain && !HasAny(text, u")\"\r\n") && text.find(u'\0') == String::npos) {
        const String trimmed = runtime::Trim(text);
        const String expected = trimmed.substr(std::min(trimmed.find_first_not_of(u"$(/\\"), trimmed.size()));
        Require(pathexpand::ExpandPathMacros(text, unset, codePage) == expected, "plain text expanded");
    } else {
        Guarded([&] { pathexpand::ExpandPathMacros(text, unset, codePage); }, nullptr, codePage);
    }

    // Expander with a few variables: only text from the source, the values
    // and joining backslashes; and no doubled backslash made by joining.
    static const std::map<String, String> variables{{u"A", u"va"}, {u"B", u"C:\\b\\"}, {u"debug", u"X"},
                                                    {u"?", u"q"},  {u" ", u"sp"},      {u"A B", u"a/b"}};
    const auto lookup = [](StringView name) {
        const auto it = variables.find(String(name));
        return it == variables.end() ? String() : it->second;
    };
    String expanded;
    const bool ok =
        Guarded([&] { expanded = pathexpand::ExpandPathMacros(text, lookup, codePage); }, nullptr, codePage);
    if (ok)
        Require(expanded == ExpandByList(text, lookup, codePage), "expansion differs from the list's");
    // The expander trims first, so leading NULs do not end its text.
    const String trimmed = runtime::Trim(text);
    const StringView source = StringView(trimmed).substr(0, trimmed.find(u'\0'));
    if (ok && utf8 && valid && !HasAny(source, u"%+")) {
        std::size_t longest = 0;
        String allowed = String(source) + u"\\";
        for (const auto& [name, value] : variables) {
            allowed += value;
            longest = std::max(longest, value.size());
        }
        // The unit after a closing quote belongs to no segment; when it is the
        // first half of a pair, the segment after it starts with the lone
        // second half, which UTF-8 makes U+FFFD, as Windows does.
        for (std::size_t i = 0; i + 1 < source.size(); ++i)
            if (source[i] == u'"' && runtime::IsHighSurrogate(source[i + 1]))
                allowed += u'\uFFFD';
        Require(
            std::all_of(expanded.begin(), expanded.end(), [&](char16_t c) { return allowed.find(c) != String::npos; }),
            "expanded text from nowhere");
        Require(expanded.size() <= source.size() * (longest + 2), "expanded text too long");
        if (!HasAny(source, u"\"") && source.find(u"\\\\") == StringView::npos)
            Require(expanded.find(u"\\\\") == String::npos, "joining doubled a backslash");
    }
    return 0;
}
