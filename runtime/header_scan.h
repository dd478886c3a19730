// The header-field scan on its own: each field is handed to a callback as a
// view of the text as soon as it is found, for callers that need no list.
#pragma once

#include "runtime/header_fields.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace runtime {

// Calls onField(field, plain) for every field of content, in order, exactly
// as ExtractHeaderFields cuts them (before any decoding or quote stripping).
// plain: the field is ASCII and holds neither '%' nor '+', so under a code
// page that keeps ASCII it decodes to itself.
template <class OnField>
void ScanHeaderFields(const CharSet& separators, const CharSet& whitespace, StringView content, OnField&& onField)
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

#if defined(__SSE2__)
    // Eight units at a time to the next stop, as long as the stops are few
    // enough to compare against one by one. Unused slots hold NUL, which is
    // always a stop, so that all eight comparisons can be made.
    constexpr std::size_t MaxStops = 8;
    short stopUnits[MaxStops] = {};
    std::size_t stopCount = 0;
    for (char16_t c = 0; c < 256 && stopCount <= MaxStops; ++c)
        if (classes[c] & Stop) {
            if (stopCount < MaxStops)
                stopUnits[stopCount] = short(c);
            ++stopCount;
        }
    const bool vectorScan = stopCount <= MaxStops;
    const __m128i s0 = _mm_set1_epi16(stopUnits[0]), s1 = _mm_set1_epi16(stopUnits[1]),
                  s2 = _mm_set1_epi16(stopUnits[2]), s3 = _mm_set1_epi16(stopUnits[3]),
                  s4 = _mm_set1_epi16(stopUnits[4]), s5 = _mm_set1_epi16(stopUnits[5]),
                  s6 = _mm_set1_epi16(stopUnits[6]), s7 = _mm_set1_epi16(stopUnits[7]);
    const __m128i percent = _mm_set1_epi16(u'%'), plus = _mm_set1_epi16(u'+');
    const __m128i highBits = _mm_set1_epi16(short(0xFF80)), zero = _mm_setzero_si128();
    // Advances p to the next stop (and says so) or to fewer than eight units
    // before the end; units gains 0x80 when a unit passed is not plain ASCII.
    const auto scanVector = [&](std::size_t& p, char16_t& units) {
        while (p + 8 <= size) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
            const __m128i stop = _mm_or_si128(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, s0), _mm_cmpeq_epi16(v, s1)),
                             _mm_or_si128(_mm_cmpeq_epi16(v, s2), _mm_cmpeq_epi16(v, s3))),
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, s4), _mm_cmpeq_epi16(v, s5)),
                             _mm_or_si128(_mm_cmpeq_epi16(v, s6), _mm_cmpeq_epi16(v, s7))));
            const __m128i escape = _mm_or_si128(_mm_cmpeq_epi16(v, percent), _mm_cmpeq_epi16(v, plus));
            const unsigned stopMask = unsigned(_mm_movemask_epi8(stop));
            const unsigned asciiMask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, highBits), zero)));
            const unsigned oddMask = (unsigned(_mm_movemask_epi8(escape)) | ~asciiMask) & 0xFFFF;
            const unsigned before = stopMask ? (stopMask & (0u - stopMask)) - 1 : 0xFFFF;
            if (oddMask & before)
                units |= 0x80;
            if (stopMask) {
                p += unsigned(__builtin_ctz(stopMask)) / 2;
                return true;
            }
            p += 8;
        }
        return false;
    };
#endif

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
#if defined(__SSE2__)
                if (!vectorScan || !scanVector(p, units))
#endif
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
        // Quotes are ASCII and no escape, so what was seen while scanning
        // decides for the whole field.
        if (at(head) != u'\0')
            onField(content.substr(head, p - head), !(seen & Escape) && units < 0x80);
        ++p;
    } while (!atEnd);
}

}  // namespace runtime
