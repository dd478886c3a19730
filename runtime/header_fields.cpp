#include "runtime/header_fields.h"

#include "runtime/exceptions.h"
#include "runtime/format.h"

namespace runtime {
namespace {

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
    char16_t units = 0;
    bool escapes = false;
    for (char16_t c : text) {
        units |= c;
        escapes |= c == u'%' || c == u'+';
    }
    return !escapes && units < 0x80 && KeepsAscii(codePage);
}

}  // namespace

void ExtractHeaderFields(const CharSet& separators, const CharSet& whitespace, StringView content,
                         FieldList& fields, bool stripQuotes, const CodePage& codePage)
{
    // One table lookup per character classifies it for the scan and for the
    // decision whether the field needs decoding at all.
    enum : unsigned char { Skip = 1, Stop = 2, Escape = 4 };
    std::array<unsigned char, 256> classes{};
    for (char16_t c = 0; c < 256; ++c)
        classes[c] = (whitespace.Contains(c) ? Skip : 0) | (separators.Contains(c) ? Stop : 0);
    classes[u'\r'] |= Skip | Stop;
    classes[u'\n'] |= Skip | Stop;
    classes[u'"'] |= Stop;
    classes[u'%'] |= Escape;
    classes[u'+'] |= Escape;
    // NUL ends the text: never skipped, or skipping would run off the end.
    classes[0] = Stop;
    const auto classOf = [&classes](char16_t c) -> unsigned char { return c <= 0xFF ? classes[c] : 0; };

    // Positions from the end on read as NUL, so an embedded NUL and the end
    // of the view are the same terminator.
    const char16_t* const data = content.data();
    const std::size_t size = content.size();
    const auto at = [data, size](std::size_t p) { return p < size ? data[p] : u'\0'; };

    const bool keepsAscii = KeepsAscii(codePage);
    bool quoteOpen = false;
    std::size_t p = 0;
    bool atEnd = false;
    do {
        while (p < size && (classOf(data[p]) & Skip))
            ++p;
        std::size_t head = p;
        bool inQuote = false;
        bool leadQuote = false;
        char16_t units = 0;
        unsigned char seen = 0;
        for (;;) {
            if (inQuote) {
                for (char16_t c; p < size && (c = data[p]) != u'"' && c != u'\0'; ++p) {
                    units |= c;
                    seen |= classOf(c);
                }
            } else {
                for (unsigned char k; p < size && !((k = classOf(data[p])) & Stop); ++p) {
                    units |= data[p];
                    seen |= k;
                }
            }
            if (at(p) == u'"') {
                if (quoteOpen) {
                    quoteOpen = false;
                } else {
                    leadQuote = p == head;
                    quoteOpen = true;
                    if (leadQuote)
                        ++head;
                }
                inQuote = quoteOpen;
                if (inQuote) {
                    ++p;
                    continue;
                }
            }
            break;
        }
        // A closing quote belongs to the field unless the field opened with it.
        if (!leadQuote && at(p) == u'"')
            ++p;
        atEnd = at(p) == u'\0';
        if (at(head) != u'\0') {
            const StringView field = content.substr(head, p - head);
            if (stripQuotes && field.find(u'"') != StringView::npos) {
                String unquoted;
                for (char16_t c : field)
                    if (c != u'"')
                        unquoted.push_back(c);
                fields.push_back(UrlDecode(unquoted, codePage));
            } else if (!(seen & Escape) && units < 0x80 && keepsAscii)
                // Quotes in the field are ASCII and no escape, so what was
                // seen while scanning decides for the whole field.
                fields.push_back_view(field);
            else
                fields.push_back(UrlDecode(field, codePage));
        }
        ++p;
    } while (!atEnd);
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
            bytes[out++] = '%';
            i += 2;
        } else if (i + 2 >= size) {
            throw EUrlEncodingError(
                Format(u"URL 表記用エンコード（%%XX）文字列のエラー：位置 - %d", {i + 1}));
        } else {
            const int high = HexValue(bytes[i + 1]);
            const int low = HexValue(bytes[i + 2]);
            if (high < 0 || low < 0) {
                const String shown = FromAnsi(std::string_view(bytes).substr(i, 3), codePage);
                throw EConvertError(
                    Format(u"URL 表記エンコードでは許されない文字 (%0:s)：位置 - %1:d", {shown, i + 1}));
            }
            bytes[out++] = char(high * 16 + low);
            i += 3;
        }
    }
    bytes.resize(out);
    return FromAnsi(bytes, codePage);
}

}  // namespace runtime
