// Toolkit-free text helpers; the case tables come from the host (casemap_*.cpp).
#include "runtime/text.h"

#include "runtime/utf16.h"

namespace runtime {
namespace {

// Trims, case-maps and searches UTF-16 text and converts it to and from UTF-8. Case mapping works
// in place and keeps the number of units, which ReplaceAllIgnoreCase relies on when it uses
// positions found in an upper-cased copy to cut the original source. Surrogate pairs are handled
// as one character. The UTF-8 conversions put U+FFFD where a surrogate has no partner or bytes do
// not decode, so malformed input still yields text.
constexpr char32_t Replacement = 0xFFFD;

template <char32_t (*Map)(char32_t)>
String MapCase(StringView text)
{
    String out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        char16_t c = out[i];
        if (PairStartsAt(out, i)) {
            char32_t mapped = Map(CombineSurrogates(c, out[i + 1]));
            // A result that no longer needs a pair is dropped and the character stays as it was,
            // since storing it would change the length.
            if (mapped >= 0x10000 && mapped <= 0x10FFFF) {
                out[i] = HighSurrogateOf(mapped);
                out[i + 1] = LowSurrogateOf(mapped);
            }
            // Steps over the low half, which would otherwise be visited as a character of its own.
            ++i;
        } else if (!IsSurrogate(c)) {
            char32_t mapped = Map(c);
            // Here too a mapping that does not fit in one unit leaves the character unchanged.
            if (mapped < 0x10000 && !IsSurrogate(char16_t(mapped)))
                out[i] = char16_t(mapped);
        }
    }
    return out;
}

}  // namespace

StringView TrimmedView(StringView text)
{
    // The kept text is [first, last). Every unit up to and including the space counts as blank; if
    // nothing else is there, the two meet and the view is empty. The result points into text, so
    // it is valid only as long as that is.
    std::size_t first = 0, last = text.size();
    while (first < last && text[first] < 33)
        ++first;
    while (last > first && text[last - 1] < 33)
        --last;
    return text.substr(first, last - first);
}

String Trim(StringView text) { return String(TrimmedView(text)); }

String IncludeTrailingPathDelimiter(StringView text)
{
    String out(text);
    // Empty text becomes a lone delimiter; the test also guards back(), which needs at least one
    // unit.
    if (out.empty() || out.back() != PathDelim)
        out.push_back(PathDelim);
    return out;
}

bool Contains(StringView text, StringView part) { return text.find(part) != StringView::npos; }

String UpperCase(StringView text) { return MapCase<SimpleUpper>(text); }
String LowerCase(StringView text) { return MapCase<SimpleLower>(text); }

String ReplaceAllIgnoreCase(StringView source, StringView pattern, StringView replacement)
{
    // An empty pattern would match at from without moving it on, and the loop would not end.
    if (pattern.empty())
        return String(source);
    const String upperSource = UpperCase(source);
    const String upperPattern = UpperCase(pattern);
    String out;
    out.reserve(source.size());
    std::size_t from = 0;
    for (;;) {
        std::size_t hit = upperSource.find(upperPattern, from);
        if (hit == String::npos)
            break;
        out.append(source.substr(from, hit - from));
        out.append(replacement);
        // The search resumes after the match in the source, so inserted text is never searched:
        // replacing "x" with "xx" in "aXb" gives "axxb" and stops.
        from = hit + pattern.size();
    }
    out.append(source.substr(from));
    return out;
}

std::string ToUtf8(StringView text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (PairStartsAt(text, i)) {
            cp = CombineSurrogates(text[i], text[i + 1]);
            ++i;
        } else if (IsSurrogate(text[i])) {
            cp = Replacement;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // U+20AC, for example, splits into 2, 0x02 and 0x2C and is written as E2 82 AC.
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

String FromUtf8(std::string_view bytes)
{
    String out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // A length of zero marks a byte that cannot begin a sequence: 0x80 to 0xC1, and 0xF5 and
        // above.
        std::size_t length = 0;
        char32_t cp = 0, minimum = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
            cp = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            cp = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4;
            cp = lead & 0x07;
            minimum = 0x10000;
        }
        // A sequence cut off by the end of the input fails here, which also keeps the loop below
        // from reading past it.
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        // The minimum rejects overlong forms: E0 80 AF has the right bit pattern but decodes to
        // 0x2F, below 0x800.
        if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out.push_back(char16_t(Replacement));
            // Only one byte is given up, so the next one gets its own chance as a lead: E2
            // followed by 'A' yields U+FFFD and then 'A'.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.push_back(HighSurrogateOf(cp));
            out.push_back(LowSurrogateOf(cp));
        } else {
            out.push_back(char16_t(cp));
        }
        i += length;
    }
    return out;
}

}  // namespace runtime
