// The login dialog's toolkit-free rules: where the focus starts, how the
// database name is fitted into its panel, and the layout both backends apply.
#include "shell/core.h"

#include <gtest/gtest.h>

namespace {

using namespace shell::core;

// The name is tested only for being empty and is not trimmed, so a single blank already moves the
// focus to the password. With readOnly set the name no longer matters: even an empty one leaves
// the focus on the password.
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
        {"ends well inside", 80, 60, 250, 60},   {"ends one pixel before the edge", 80, 169, 250, 169},
        {"reaches the edge", 80, 170, 250, 165}, {"passes the edge", 80, 500, 250, 165},
        {"empty name", 80, 0, 250, 0},           {"starts past the edge", 260, 40, 250, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FittedLabelWidth(c.left, c.natural, c.client), c.width);
    }
}

TEST(LoginDialogRules, LayoutFromMeasures)
{
    using shell::Bounds;
    struct Case {
        const char* label;
        LoginMeasures measures;
        LoginLayout layout;
    };
    const Case cases[] = {
        {"small font: edits 140 wide, buttons 75 x 25",
         {.labelColumn = 60,
          .labelHeight = 13,
          .editHeight = 21,
          .averageCharWidth = 6,
          .nameWidth = 50,
          .panelBorder = 2},
         {.panel = {8, 8, 226, 89},
          .databaseCaption = {10, 10, 60, 13},
          .databaseName = {76, 10, 50, 13},
          .userNameLabel = {10, 35, 60, 13},
          .userName = {76, 31, 140, 21},
          .passwordLabel = {10, 62, 60, 13},
          .password = {76, 58, 140, 21},
          .ok = {78, 105, 75, 25},
          .cancel = {159, 105, 75, 25},
          .clientWidth = 242,
          .clientHeight = 138}},
        {"wide font, long name, large buttons: 22 characters, the name cut inside the border",
         {.labelColumn = 70,
          .labelHeight = 16,
          .editHeight = 24,
          .averageCharWidth = 8,
          .nameWidth = 500,
          .panelBorder = 2,
          .buttonWidth = 90,
          .buttonHeight = 30},
         {.panel = {8, 8, 272, 98},
          .databaseCaption = {10, 10, 70, 16},
          .databaseName = {86, 10, 179, 16},
          .userNameLabel = {10, 38, 70, 16},
          .userName = {86, 34, 176, 24},
          .passwordLabel = {10, 68, 70, 16},
          .password = {86, 64, 176, 24},
          .ok = {94, 114, 90, 30},
          .cancel = {190, 114, 90, 30},
          .clientWidth = 288,
          .clientHeight = 152}},
        {"edits lower than the labels: the rows take the label's height",
         {.labelColumn = 60, .labelHeight = 20, .editHeight = 18, .averageCharWidth = 6, .nameWidth = 10},
         {.panel = {8, 8, 226, 94},
          .databaseCaption = {10, 10, 60, 20},
          .databaseName = {76, 10, 10, 20},
          .userNameLabel = {10, 38, 60, 20},
          .userName = {76, 38, 140, 18},
          .passwordLabel = {10, 64, 60, 20},
          .password = {76, 64, 140, 18},
          .ok = {78, 110, 75, 25},
          .cancel = {159, 110, 75, 25},
          .clientWidth = 242,
          .clientHeight = 143}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LoginLayout got = LayOutLoginDialog(c.measures);
        const std::pair<const char*, std::pair<Bounds, Bounds>> parts[] = {
            {"panel", {got.panel, c.layout.panel}},
            {"database caption", {got.databaseCaption, c.layout.databaseCaption}},
            {"database name", {got.databaseName, c.layout.databaseName}},
            {"user name label", {got.userNameLabel, c.layout.userNameLabel}},
            {"user name", {got.userName, c.layout.userName}},
            {"password label", {got.passwordLabel, c.layout.passwordLabel}},
            {"password", {got.password, c.layout.password}},
            {"OK", {got.ok, c.layout.ok}},
            {"Cancel", {got.cancel, c.layout.cancel}},
        };
        for (const auto& [name, pair] : parts) {
            SCOPED_TRACE(name);
            EXPECT_EQ(pair.first, pair.second);
        }
        EXPECT_EQ(got.clientWidth, c.layout.clientWidth);
        EXPECT_EQ(got.clientHeight, c.layout.clientHeight);
    }
}

}  // namespace
