// The login dialog's toolkit-free rules: where the focus starts and how the
// database name is fitted into its panel.
#include "shell/core.h"

#include <gtest/gtest.h>

namespace {

using namespace shell::core;

TEST(LoginDialogRules, InitialFocus)
{
    struct Case {
        const char* label;
        bool readOnly;
        runtime::String user;
        LoginField focus;
    };
    const Case cases[] = {
        {"editable, no name", false, u"", LoginField::UserName},
        {"editable, name given", false, u"scott", LoginField::Password},
        {"editable, blank name counts as given", false, u" ", LoginField::Password},
        {"read-only, no name", true, u"", LoginField::Password},
        {"read-only, name given", true, u"scott", LoginField::Password},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(InitialLoginFocus(c.readOnly, c.user), c.focus);
    }
}

TEST(LoginDialogRules, DatabaseNameStopsFivePixelsBeforeThePanelEdge)
{
    struct Case {
        const char* label;
        int left, natural, client, width;
    };
    const Case cases[] = {
        {"ends well inside", 80, 60, 250, 60},
        {"ends one pixel before the edge", 80, 169, 250, 169},
        {"reaches the edge", 80, 170, 250, 165},
        {"passes the edge", 80, 500, 250, 165},
        {"empty name", 80, 0, 250, 0},
        {"starts past the edge", 260, 40, 250, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FittedLabelWidth(c.left, c.natural, c.client), c.width);
    }
}

}  // namespace
