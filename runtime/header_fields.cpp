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

}  // namespace

void ExtractHeaderFields(const CharSet& separators, const CharSet& whitespace, StringView content,
                         std::vector<String>& fields, bool stripQuotes, const CodePage& codePage)
{
    const StringView text = content.substr(0, content.find(u'\0'));
    if (text.empty())
        return;

    // NUL must stay out of the skip set, or skipping would run off the end.
    CharSet skip = whitespace;
    skip.Add(u'\r').Add(u'\n').Remove(u'\0');
    CharSet stop = separators;
    stop.Add(u'\0').Add(u'\r').Add(u'\n').Add(u'"');
    // The scan reads one past the last field's end; that position is the terminator.
    const auto at = [text](std::size_t p) { return p < text.size() ? text[p] : u'\0'; };

    bool quoteOpen = false;
    std::size_t p = 0;
    bool atEnd = false;
    do {
        while (skip.Contains(at(p)))
            ++p;
        std::size_t head = p;
        bool inQuote = false;
        bool leadQuote = false;
        for (;;) {
            for (char16_t c = at(p); (inQuote && c != u'\0' && c != u'"') || !stop.Contains(c); c = at(p))
                ++p;
            if (at(p) == u'"') {
                if (quoteOpen) {
                    quoteOpen = false;
                } else {
                    leadQuote = stripQuotes && p == head;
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
        // A closing quote belongs to the field unless it closes a stripped one.
        if (!leadQuote && at(p) == u'"')
            ++p;
        atEnd = at(p) == u'\0';
        if (at(head) != u'\0')
            fields.push_back(UrlDecode(text.substr(head, p - head), codePage));
        ++p;
    } while (!atEnd);
}

String UrlDecode(StringView text, const CodePage& codePage)
{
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
            throw EWebBrokerException(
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
