// Splitting header-style field lists into fields, each URL-decoded through the ANSI code page.
#include "runtime/header_fields.h"
#include "runtime/header_scan.h"

#include "runtime/exceptions.h"
#include "runtime/format.h"

namespace runtime {
namespace {

// Cuts header-style text into fields and undoes their URL encoding. ScanHeaderFields finds each
// field, and the callback stores it either as a view of the content or as a decoded string that
// the list owns. Decoding works on code page bytes, not on UTF-16 units, so the escaped bytes of a
// multibyte character stand side by side before they are converted back.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Most fields are ASCII with nothing to decode; for them the round trip
// through the code page is a copy whenever the code page keeps ASCII.
bool DecodesToItself(StringView text, const CodePage& codePage)
{
    // The OR of all units is below 0x80 exactly when each unit is, so one test after the loop
    // covers the whole text.
    char16_t units = 0;
    bool escapes = false;
    for (char16_t c : text) {
        units |= c;
        escapes |= c == u'%' || c == u'+';
    }
    return !escapes && units < 0x80 && KeepsAscii(codePage);
}

}  // namespace

void ExtractHeaderFields(const CharSet& separators, const CharSet& whitespace, StringView content, FieldList& fields,
                         bool stripQuotes, const CodePage& codePage)
{
    const bool keepsAscii = KeepsAscii(codePage);
    ScanHeaderFields(separators, whitespace, content, [&](StringView field, bool plain) {
        // Quotes are tested first because a plain field may still hold them, and a view could not
        // leave them out.
        if (stripQuotes && field.find(u'"') != StringView::npos) {
            String unquoted;
            for (char16_t c : field)
                if (c != u'"')
                    unquoted.push_back(c);
            fields.push_back(UrlDecode(unquoted, codePage));
        } else if (plain && keepsAscii) {
            fields.push_back_view(field);
        } else {
            fields.push_back(UrlDecode(field, codePage));
        }
    });
}

String UrlDecode(StringView text, const CodePage& codePage)
{
    if (DecodesToItself(text, codePage))
        return String(text);

    // Decoded in place: the write position never passes the read position.
    std::string bytes = ToAnsi(text, codePage);
    const std::size_t size = bytes.size();
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < size) {
        const char c = bytes[i];
        if (c == '+') {
            bytes[out++] = ' ';
            ++i;
        } else if (c != '%') {
            bytes[out++] = c;
            ++i;
        } else if (i + 1 < size && bytes[i + 1] == '%') {
            // This case comes before the length test, so "%%" is accepted even as the last two
            // bytes.
            bytes[out++] = '%';
            i += 2;
        } else if (i + 2 >= size) {
            // In "ab%4" the '%' is at offset 2 with one byte after it, so the position given is 3.
            throw EUrlEncodingError(Format(u"URL 表記用エンコード（%%XX）文字列のエラー：位置 - %d", {i + 1}));
        } else {
            const int high = HexValue(bytes[i + 1]);
            const int low = HexValue(bytes[i + 2]);
            if (high < 0 || low < 0) {
                // The three bytes from i on are still as they were read, because out is at most i
                // here.
                const String shown = FromAnsi(std::string_view(bytes).substr(i, 3), codePage);
                throw EConvertError(
                    Format(u"URL 表記エンコードでは許されない文字 (%0:s)：位置 - %1:d", {shown, i + 1}));
            }
            // "%41" gives 4 * 16 + 1 = 65, the byte for 'A'.
            bytes[out++] = char(high * 16 + low);
            i += 3;
        }
    }
    bytes.resize(out);
    return FromAnsi(bytes, codePage);
}

}  // namespace runtime
