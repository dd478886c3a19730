// WM_NAME's compound text, byte for byte.
#include "runtime/compound_text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char16_t* text;
    std::string bytes;
    bool latin1;
};

TEST(X11Text, LatinOneAsStringTheRestAsCompoundText)
{
    const Case cases[] = {
        {u"", "", true},
        {u"Form1", "Form1", true},
        {u"tab\tand\nline", "tab\tand\nline", true},
        {u"caf\u00e9 \u00a5", "caf\xe9 \xa5", true},
        // As Xlib writes it in a Japanese locale: JIS X 0208 designated into GR.
        {u"EXE \u5b9f\u884c", "EXE \x1b$)B\xbc\xc2\xb9\xd4", false},
        {u"\u7d50\u679c", "\x1b$)B\xb7\xeb\xb2\xcc", false},
        // Back to Latin-1 once JIS X 0208 holds GR; ASCII never needs a designation.
        {u"\u7d50\u00e9x\u7d50", "\x1b$)B\xb7\xeb\x1b-A\xe9x\x1b$)B\xb7\xeb", false},
        // Full-width forms and the wave dash by the standard JIS mapping, which
        // Windows' full-width tilde (its code for the same key) is not in.
        {u"\uff2d\uff33 \u301c", "\x1b$)B\xa3\xcd\xa3\xd3 \xa1\xc1", false},
        {u"\uff5e", "\x1b%G\xef\xbd\x9e\x1b%@", false},
        // No JIS X 0208 code: UTF-8 segments, after which GR is designated again.
        {u"\u20ac\u00e9", "\x1b%G\xe2\x82\xac\x1b%@\x1b-A\xe9", false},
        {u"a\U0001F600b", "a\x1b%G\xf0\x9f\x98\x80\x1b%@b", false},
        {u"\u00e9\ud55c\u7d50", "\xe9\x1b%G\xed\x95\x9c\x1b%@\x1b$)B\xb7\xeb", false},
        // Greek and Cyrillic are in JIS X 0208 too.
        {u"\u03a9\u0416", "\x1b$)B\xa6\xb8\xa7\xa8", false},
        // Controls that compound text forbids, and an unpaired surrogate.
        {u"a\rb", "a\x1b%G\r\x1b%@b", false},
        {u"x\xd800y", "x\x1b%G\xef\xbf\xbd\x1b%@y", false},
    };
    for (const Case& c : cases) {
        const runtime::X11Text text = runtime::ToX11Text(c.text);
        EXPECT_EQ(text.bytes, c.bytes) << "for the text of " << c.bytes.size() << " bytes " << c.bytes;
        EXPECT_EQ(text.latin1, c.latin1) << c.bytes;
    }
}

}  // namespace
