// The header-field scan on its own: each field is handed to a callback as a
// view of the text as soon as it is found, for callers that need no list.
#pragma once

#include "runtime/header_fields.h"

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define RUNTIME_SCAN_EIGHT_UNITS 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define RUNTIME_SCAN_EIGHT_UNITS 1
#endif

namespace runtime {

#if defined(RUNTIME_SCAN_EIGHT_UNITS)
// Eight UTF-16 units compared at once, on SSE2 or NEON. A mask holds LaneBits
// bits per unit, the first unit's lowest.
namespace eight_units {
#if defined(__SSE2__)
using Vector = __m128i;
inline constexpr unsigned LaneBits = 2;
inline constexpr std::uint64_t AllLanes = 0xFFFF;
inline Vector Splat(char16_t c) { return _mm_set1_epi16(short(c)); }
inline Vector Load(const char16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline Vector Equal(Vector a, Vector b) { return _mm_cmpeq_epi16(a, b); }
inline Vector Or(Vector a, Vector b) { return _mm_or_si128(a, b); }
inline Vector And(Vector a, Vector b) { return _mm_and_si128(a, b); }
inline std::uint64_t Mask(Vector v) { return unsigned(_mm_movemask_epi8(v)); }
#else
using Vector = uint16x8_t;
inline constexpr unsigned LaneBits = 8;
inline constexpr std::uint64_t AllLanes = ~std::uint64_t{0};
inline Vector Splat(char16_t c) { return vdupq_n_u16(c); }
inline Vector Load(const char16_t* p) { return vld1q_u16(reinterpret_cast<const std::uint16_t*>(p)); }
inline Vector Equal(Vector a, Vector b) { return vceqq_u16(a, b); }
inline Vector Or(Vector a, Vector b) { return vorrq_u16(a, b); }
inline Vector And(Vector a, Vector b) { return vandq_u16(a, b); }
// NEON has no move-mask: narrowing keeps one byte of each all-ones or zero lane.
inline std::uint64_t Mask(Vector v) { return vget_lane_u64(vreinterpret_u64_u8(vmovn_u16(v)), 0); }
#endif
}  // namespace eight_units
#endif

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

#if defined(RUNTIME_SCAN_EIGHT_UNITS)
    // Eight units at a time to the next stop, as long as the stops are few
    // enough to compare against one by one. Unused slots hold NUL, which is
    // always a stop, so that all eight comparisons can be made.
    namespace eu = eight_units;
    constexpr std::size_t MaxStops = 8;
    char16_t stopUnits[MaxStops] = {};
    std::size_t stopCount = 0;
    for (char16_t c = 0; c < 256 && stopCount <= MaxStops; ++c)
        if (classes[c] & Stop) {
            if (stopCount < MaxStops)
                stopUnits[stopCount] = c;
            ++stopCount;
        }
    const bool vectorScan = stopCount <= MaxStops;
    const eu::Vector s0 = eu::Splat(stopUnits[0]), s1 = eu::Splat(stopUnits[1]), s2 = eu::Splat(stopUnits[2]),
                     s3 = eu::Splat(stopUnits[3]), s4 = eu::Splat(stopUnits[4]), s5 = eu::Splat(stopUnits[5]),
                     s6 = eu::Splat(stopUnits[6]), s7 = eu::Splat(stopUnits[7]);
    const eu::Vector percent = eu::Splat(u'%'), plus = eu::Splat(u'+');
    const eu::Vector highBits = eu::Splat(char16_t(0xFF80)), zero = eu::Splat(0);
    // Advances p to the next stop (and says so) or to fewer than eight units
    // before the end; units gains 0x80 when a unit passed is not plain ASCII.
    const auto scanVector = [&](std::size_t& p, char16_t& units) {
        while (p + 8 <= size) {
            const eu::Vector v = eu::Load(data + p);
            const eu::Vector stop =
                eu::Or(eu::Or(eu::Or(eu::Equal(v, s0), eu::Equal(v, s1)), eu::Or(eu::Equal(v, s2), eu::Equal(v, s3))),
                       eu::Or(eu::Or(eu::Equal(v, s4), eu::Equal(v, s5)), eu::Or(eu::Equal(v, s6), eu::Equal(v, s7))));
            const eu::Vector escape = eu::Or(eu::Equal(v, percent), eu::Equal(v, plus));
            const std::uint64_t stopMask = eu::Mask(stop);
            const std::uint64_t asciiMask = eu::Mask(eu::Equal(eu::And(v, highBits), zero));
            const std::uint64_t oddMask = (eu::Mask(escape) | ~asciiMask) & eu::AllLanes;
            const std::uint64_t before = stopMask ? (stopMask & (0 - stopMask)) - 1 : eu::AllLanes;
            if (oddMask & before)
                units |= 0x80;
            if (stopMask) {
                p += unsigned(__builtin_ctzll(stopMask)) / eu::LaneBits;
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
#if defined(RUNTIME_SCAN_EIGHT_UNITS)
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
