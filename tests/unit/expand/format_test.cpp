// Message formatting with the runtime's directives.
#include "runtime/format.h"

#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using runtime::FormatArg;
using runtime::String;

struct FormatCase {
    String format;
    std::vector<FormatArg> args;
    // Left empty by the rows that must throw, where it is not read.
    String expected;
};

TEST(Format, Directives)
{
    const String text = u"日本";
    const FormatCase cases[] = {
        {u"no directives", {}, u"no directives"},
        {u"100%%", {}, u"100%"},
        {u"%%%%d", {}, u"%%d"},
        {u"at %d.", {42}, u"at 42."},
        {u"%d %d", {-7, std::size_t{3}}, u"-7 3"},
        {u"%D", {0}, u"0"},
        {u"%d", {std::numeric_limits<std::int64_t>::min()}, u"-9223372036854775808"},
        {u"%d", {std::numeric_limits<std::uint64_t>::max()}, u"18446744073709551615"},
        {u"(%0:s) - %1:d", {text, 5}, u"(日本) - 5"},
        {u"%1:d %0:s", {text, 5}, u"5 日本"},
        // After an index the next plain directive takes the following argument.
        {u"%1:s %s %0:s %s", {u"a", u"b", u"c"}, u"b c a b"},
        {u"[%5d][%-5d][%.3d][%5.3d]", {42, 42, -4, 7}, u"[   42][42   ][-004][  007]"},
        {u"[%4s][%-4s][%.1s][%S]", {u"ab", u"ab", text, u"x"}, u"[  ab][ab  ][日][x]"},
        {u"[%1:-3s]", {u"", u"z"}, u"[z  ]"},
        {u"URL 表記用エンコード（%%XX）文字列のエラー：位置 - %d",
         {3},
         u"URL 表記用エンコード（%XX）文字列のエラー：位置 - 3"},
    };
    for (const FormatCase& row : cases) {
        SCOPED_TRACE(runtime::ToUtf8(row.format));
        EXPECT_EQ(runtime::Format(row.format, row.args), row.expected);
    }
}

TEST(Format, MalformedOrMismatchedThrowsConvertError)
{
    const FormatCase cases[] = {
        {u"%", {1}, u""},     {u"%d", {}, u""},  {u"%d %d", {1}, u""}, {u"%2:d", {1, 2}, u""}, {u"%s", {1}, u""},
        {u"%d", {u"x"}, u""}, {u"%x", {1}, u""}, {u"%.d", {1}, u""},   {u"%1:", {1, 2}, u""},
    };
    for (const FormatCase& row : cases) {
        SCOPED_TRACE(runtime::ToUtf8(row.format));
        EXPECT_THROW(runtime::Format(row.format, row.args), runtime::EConvertError);
    }
}

}  // namespace
