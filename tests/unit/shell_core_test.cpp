#include "shell/core.h"

#include <gtest/gtest.h>

namespace {

using runtime::String;
using namespace shell::core;

struct TitleCase {
    const char* label;
    String path;
    String title;
};

TEST(ApplicationTitle, FromExecutableName)
{
    const TitleCase cases[] = {
        {"windows name", u"PathExpand.exe", u"Pathexpand"},
        {"several full stops", u"MyTOOL.beta.exe", u"Mytool"},
        {"linux name", u"pathexpand", u"pathexpand"},
        {"folder dropped", u"/usr/local/bin/RootMacro", u"Rootmacro"},
        {"first kept even when lower", u"/opt/x/bUILDNOTE.bin", u"buildnote"},
        {"non-ascii lowered", u"ÄÖÜ.exe", u"Äöü"},
        {"leading full stop", u"/tmp/.hidden", u""},
        {"dot in folder only", u"/opt/app.d/Tool", u"Tool"},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TitleFromExecutablePath(c.path), c.title);
    }
}

TEST(ExceptionDisplay, FinalFullStop)
{
    const std::pair<String, String> cases[] = {
        {u"abc", u"abc."},
        {u"abc.", u"abc."},
        {u"abc ", u"abc "},
        {u"ends in -", u"ends in -"},  // '-' is below '.'
        {u"ends in /", u"ends in /."},  // '/' is just above it
        {u"", u""},
        {u"位置 - 4", u"位置 - 4."},
        {u"日本語。", u"日本語。."},
    };
    for (const auto& [message, shown] : cases) {
        SCOPED_TRACE(runtime::ToUtf8(message));
        EXPECT_EQ(WithFinalFullStop(message), shown);
    }
}

TEST(MainFormPosition, CentredOnFullScreenAndClampedToDesktop)
{
    const Rect screen{0, 0, 1024, 768};
    EXPECT_EQ(MainFormCenterOrigin(screen, {0, 0}, 300, 140), (Point{362, 314}));
    EXPECT_EQ(MainFormCenterOrigin(screen, {0, 0}, 2000, 1000), (Point{0, 0}));
    // A primary screen right of another one: centred on itself.
    EXPECT_EQ(MainFormCenterOrigin({1920, 0, 1280, 1024}, {0, 0}, 280, 120), (Point{2420, 452}));
    // A desktop whose corner is left of and above the primary screen.
    EXPECT_EQ(MainFormCenterOrigin({0, 0, 800, 600}, {-1280, -200}, 1000, 700), (Point{-100, -50}));
    EXPECT_EQ(MainFormCenterOrigin({0, 0, 800, 600}, {0, 0}, 1000, 700), (Point{0, 0}));
}

TEST(FormScaling, ScaledFollowsScreenUnscaledKeepsPixels)
{
    EXPECT_DOUBLE_EQ(FormScale(true, 96, 96), 1.0);
    EXPECT_DOUBLE_EQ(FormScale(true, 144, 96), 1.5);
    EXPECT_DOUBLE_EQ(FormScale(false, 144, 96), 1.0);
    EXPECT_EQ(ScaleLength(75, 1.5), 113);
    EXPECT_EQ(ScaleLength(-11, 1.25), -14);
}

TEST(Anchors, EdgesKeepTheirDistance)
{
    const shell::Bounds edit{10, 8, 312, 21};
    using shell::akLeft, shell::akTop, shell::akRight, shell::akBottom;
    EXPECT_EQ(AnchoredBounds(edit, 334, 105, 434, 105, akLeft | akTop | akRight), (shell::Bounds{10, 8, 412, 21}));
    EXPECT_EQ(AnchoredBounds(edit, 334, 105, 134, 105, akLeft | akTop | akRight), (shell::Bounds{10, 8, 112, 21}));
    EXPECT_EQ(AnchoredBounds(edit, 334, 105, 10, 105, akLeft | akTop | akRight), (shell::Bounds{10, 8, 0, 21}));
    EXPECT_EQ(AnchoredBounds(edit, 334, 105, 434, 205, akLeft | akTop), edit);
    EXPECT_EQ(AnchoredBounds(edit, 334, 105, 434, 205, akRight | akBottom), (shell::Bounds{110, 108, 312, 21}));
}

TEST(TabOrder, SortedByTabOrderStable)
{
    std::vector<shell::ControlSpec> controls(3);
    controls[0].tabOrder = 1;
    controls[1].tabOrder = 0;
    controls[2].tabOrder = 1;
    EXPECT_EQ(TabOrder(controls), (std::vector<std::size_t>{1, 0, 2}));
}

TEST(MessageBoxFlags, ButtonsIconsAndEscape)
{
    using namespace shell;
    EXPECT_EQ(MessageBoxButtons(MB_OK), (std::vector<int>{IDOK}));
    EXPECT_EQ(MessageBoxButtons(MB_OK | MB_ICONERROR), (std::vector<int>{IDOK}));
    EXPECT_EQ(MessageBoxButtons(MB_YESNO), (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(MessageBoxCancelResult(MB_OK), IDOK);
    EXPECT_EQ(MessageBoxCancelResult(MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxCancelResult(MB_YESNO), 0);
    EXPECT_EQ(MessageBoxCancelResult(MB_ABORTRETRYIGNORE), 0);
    EXPECT_EQ(MessageBoxDefaultIndex(MB_YESNO), 0u);
    EXPECT_EQ(MessageBoxDefaultIndex(MB_YESNO | MB_DEFBUTTON2), 1u);
    EXPECT_EQ(MessageBoxDefaultIndex(MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONWARNING), 2u);
    EXPECT_EQ(MessageBoxDefaultIndex(MB_OK | MB_DEFBUTTON2), 0u);  // no second button
    EXPECT_EQ(MessageBoxDefaultIndex(MB_YESNO | MB_DEFBUTTON3), 0u);
    EXPECT_EQ(MessageBoxIcon(MB_OK), MessageIcon::None);
    EXPECT_EQ(MessageBoxIcon(MB_ICONERROR), MessageIcon::Error);
    EXPECT_EQ(MessageBoxIcon(MB_ICONINFORMATION), MessageIcon::Information);
    EXPECT_EQ(MB_ICONINFORMATION, 0x40u);
    EXPECT_EQ(MB_ICONERROR, 0x10u);
}

}  // namespace
