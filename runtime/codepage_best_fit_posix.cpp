// A small table of our own: one stand-in per character, never a sequence,
// so that a substituted text keeps its length in characters.
#include "runtime/codepage_best_fit.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace runtime {
namespace {

// U+00C0 to U+00FF and U+0100 to U+017F, one base letter per code point; '?'
// where the letter has no single-letter base (ligatures, thorn, eszett) or is
// not a letter (multiplication and division signs).
constexpr std::string_view Latin1Letters = "AAAAAA?CEEEEIIII"  // U+00C0
                                           "DNOOOOO?OUUUUY??"  // U+00D0
                                           "aaaaaa?ceeeeiiii"  // U+00E0
                                           "dnooooo?ouuuuy?y";  // U+00F0
constexpr std::string_view LatinExtendedA = "AaAaAaCcCcCcCcDd"  // U+0100
                                            "DdEeEeEeEeEeGgGg"  // U+0110
                                            "GgGgHhHhIiIiIiIi"  // U+0120
                                            "Ii??JjKk?LlLlLlL"  // U+0130
                                            "lLlNnNnNnn??OoOo"  // U+0140
                                            "Oo??RrRrRrSsSsSs"  // U+0150
                                            "SsTtTtTtUuUuUuUu"  // U+0160
                                            "UuUuWwYyYZzZzZzs";  // U+0170
static_assert(Latin1Letters.size() == 0x40 && LatinExtendedA.size() == 0x80);

struct Fit {
    char32_t from;
    char16_t to;
};

// Sorted by code point.
constexpr Fit Singles[] = {
    {0x00A0, u' '},  // no-break space
    {0x00A1, u'!'},  // inverted exclamation mark
    {0x00A6, u'|'},  // broken bar
    {0x00AA, u'a'},  // feminine ordinal
    {0x00AB, u'"'},  // left guillemet
    {0x00AD, u'-'},  // soft hyphen
    {0x00B2, u'2'},  {0x00B3, u'3'}, {0x00B4, u'\''},  // acute accent
    {0x00B7, u'.'},  // middle dot
    {0x00B9, u'1'},  {0x00BA, u'o'},  // masculine ordinal
    {0x00BB, u'"'},  // right guillemet
    {0x02C6, u'^'},  // modifier circumflex
    {0x02DC, u'~'},  // small tilde
    {0x2000, u' '},  // the typographic spaces
    {0x2001, u' '},  {0x2002, u' '}, {0x2003, u' '},  {0x2004, u' '}, {0x2005, u' '}, {0x2006, u' '},
    {0x2007, u' '},  {0x2008, u' '}, {0x2009, u' '},  {0x200A, u' '}, {0x2010, u'-'},  // hyphens and dashes
    {0x2011, u'-'},  {0x2012, u'-'}, {0x2013, u'-'},  {0x2014, u'-'}, {0x2015, u'-'}, {0x2018, u'\''},  // single quotes
    {0x2019, u'\''}, {0x201A, u','}, {0x201B, u'\''}, {0x201C, u'"'},  // double quotes
    {0x201D, u'"'},  {0x201E, u'"'}, {0x201F, u'"'},  {0x2024, u'.'},  // one dot leader
    {0x202F, u' '},  // narrow no-break space
    {0x2032, u'\''},  // prime
    {0x2033, u'"'},  // double prime
    {0x2039, u'<'},  // single guillemets
    {0x203A, u'>'},  {0x2044, u'/'},  // fraction slash
    {0x205F, u' '},  // medium mathematical space
    {0x2212, u'-'},  // minus sign
    {0x2215, u'/'},  // division slash
    {0x3000, u' '},  // ideographic space
};

constexpr bool SortedUnique()
{
    for (std::size_t i = 1; i < std::size(Singles); ++i)
        if (Singles[i - 1].from >= Singles[i].from)
            return false;
    return true;
}
static_assert(SortedUnique());

char16_t FromString(std::string_view letters, std::size_t index)
{
    const char letter = letters[index];
    return letter == '?' ? 0 : char16_t(letter);
}

}  // namespace

char16_t BestFitFor(char32_t c)
{
    if (c >= 0x00C0 && c <= 0x00FF)
        return FromString(Latin1Letters, c - 0x00C0);
    if (c >= 0x0100 && c <= 0x017F)
        return FromString(LatinExtendedA, c - 0x0100);
    // Full-width ASCII, U+FF01 to U+FF5E.
    if (c >= 0xFF01 && c <= 0xFF5E)
        return char16_t(c - 0xFEE0);
    const Fit* fit = std::lower_bound(std::begin(Singles), std::end(Singles), c,
                                      [](const Fit& f, char32_t key) { return f.from < key; });
    return fit != std::end(Singles) && fit->from == c ? fit->to : 0;
}

}  // namespace runtime
