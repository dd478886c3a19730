// The root-directory macro resolved in a path.
#include "rootmacro/resolve.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using runtime::String;

// In delphi and bds, nullopt stands for a variable that is not set, which differs from one set to
// blanks.
struct ResolveCase {
    const char* label;
    String source;
    std::optional<String> delphi;
    std::optional<String> bds;
    String expected;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.label; }

class ResolveRootMacroTest : public ::testing::TestWithParam<ResolveCase> { };

TEST_P(ResolveRootMacroTest, Resolves)
{
    const ResolveCase& c = GetParam();
    std::vector<String> asked;
    const runtime::EnvironmentLookup lookup = [&](runtime::StringView name) -> String {
        asked.emplace_back(name);
        if (name == u"DELPHI" && c.delphi)
            return *c.delphi;
        if (name == u"BDS" && c.bds)
            return *c.bds;
        // An unset variable reads as an empty string, the same as one set to nothing.
        return {};
    };
    EXPECT_EQ(rootmacro::ResolveRootMacro(c.source, lookup), c.expected);
    // At most one variable is ever consulted.
    EXPECT_LE(asked.size(), 1u);
}

const ResolveCase Cases[] = {
    {"delphi set", u"$(DELPHI)\\Lib", u"C:\\D", std::nullopt, u"C:\\D\\Lib"},
    {"delphi unset, bds set: bds never tried", u"$(DELPHI)\\Lib", std::nullopt, u"C:\\B", u"$(DELPHI)\\Lib"},
    {"delphi blank is unset", u"$(DELPHI)\\Lib", u" ", u"C:\\B", u"$(DELPHI)\\Lib"},
    {"delphi only control characters", u"$(DELPHI)\\Lib", u"\t\r\n", std::nullopt, u"$(DELPHI)\\Lib"},
    {"trailing space kept", u"$(DELPHI)\\Lib", u"C:\\D ", std::nullopt, u"C:\\D \\Lib"},
    {"leading space kept", u"$(DELPHI)\\Lib", u" C:\\D", std::nullopt, u" C:\\D\\Lib"},
    {"lower-case macro names neither root", u"$(delphi)\\Lib", u"C:\\D", u"C:\\B", u"$(delphi)\\Lib"},
    {"mixed case replaced once DELPHI appears", u"$(Delphi)$(DELPHI)", u"X", std::nullopt, u"XX"},
    {"value containing the macro not rescanned", u"$(DELPHI)\\Lib", u"$(DELPHI)", std::nullopt, u"$(DELPHI)\\Lib"},
    {"value containing the macro, twice", u"$(DELPHI);$(DELPHI)", u"a$(delphi)", std::nullopt,
     u"a$(delphi);a$(delphi)"},
    {"bds branch", u"$(BDS)\\bin", std::nullopt, u"C:\\B", u"C:\\B\\bin"},
    {"bds lower-case macro matched", u"$(bds)\\x;BDS", std::nullopt, u"C:\\B", u"C:\\B\\x;BDS"},
    {"bds blank", u"$(BDS)\\bin", u"C:\\D", u"  ", u"$(BDS)\\bin"},
    {"DELPHI word without macro", u"DELPHI\\Lib", u"C:\\D", std::nullopt, u"DELPHI\\Lib"},
    {"neither", u"C:\\Lib", u"C:\\D", u"C:\\B", u"C:\\Lib"},
    {"empty source", u"", u"C:\\D", u"C:\\B", u""},
    {"non-ascii value", u"$(DELPHI)\\Lib", u"D:\\開発\\IDE", std::nullopt, u"D:\\開発\\IDE\\Lib"},
    {"case-insensitive match keeps surrounding text", u"x$(dElPhI)y DELPHI", u"V", std::nullopt, u"xVy DELPHI"},
};

INSTANTIATE_TEST_SUITE_P(Table, ResolveRootMacroTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<ResolveCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs unique names, so "bds blank" becomes bds_blank. Labels that
                             // differ only in punctuation would collide.
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
