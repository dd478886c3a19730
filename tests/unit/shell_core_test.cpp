// The shell's toolkit-free rules: placement, scaling, anchors, message box flags, the login dialog.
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
    // The folder goes first, then everything from the first full stop of the file name, so
    // MyTOOL.beta.exe leaves MyTOOL. The first letter keeps its case and the rest is lowered,
    // giving Mytool. A name that starts with a full stop leaves nothing.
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
    // The rule compares the code of the last character with that of the full stop: a higher one
    // gets a full stop added, an equal or lower one does not. A final blank therefore suppresses
    // it, while the digit 4 and even the ideographic full stop get one. An empty message stays
    // empty.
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

TEST(Placement, MainFormOnTheFullScreenDialogInTheWorkArea)
{
    struct Case {
        const char* label;
        Placement placement;
        ScreenAreas screen;
        int width, height;
        Point origin;
    };
    const ScreenAreas plain{{0, 0, 1024, 768}, {0, 0, 1024, 738}, {0, 0}};
    const Case cases[] = {
        {"main form centred on the full screen", Placement::MainForm, plain, 300, 140, {362, 314}},
        {"main form larger than the screen", Placement::MainForm, plain, 2000, 1000, {0, 0}},
        {"main form on a primary screen right of another",
         Placement::MainForm,
         {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, {0, 0}},
         280,
         120,
         {2420, 452}},
        {"main form with the desktop's corner left of and above the screen",
         Placement::MainForm,
         {{0, 0, 800, 600}, {0, 0, 800, 600}, {-1280, -200}},
         1000,
         700,
         {-100, -50}},
        {"dialog centred in the work area", Placement::Dialog, plain, 300, 140, {362, 299}},
        {"dialog larger than the work area starts at its corner",
         Placement::Dialog,
         {{0, 0, 1024, 768}, {100, 30, 900, 700}, {0, 0}},
         1000,
         800,
         {100, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CentredOrigin(c.placement, c.screen, c.width, c.height), c.origin);
    }
}

TEST(FormScaling, ScaledFollowsScreenUnscaledKeepsPixels)
{
    EXPECT_DOUBLE_EQ(FormScale(true, 96, 96), 1.0);
    EXPECT_DOUBLE_EQ(FormScale(true, 144, 96), 1.5);
    EXPECT_DOUBLE_EQ(FormScale(false, 144, 96), 1.0);
    // Lengths go to the nearest whole pixel: 75 * 1.5 = 112.5 gives 113, and -11 * 1.25 = -13.75
    // gives -14.
    EXPECT_EQ(ScaleLength(75, 1.5), 113);
    EXPECT_EQ(ScaleLength(-11, 1.25), -14);
    // The four numbers are rounded separately, so an edge can shift by a pixel: the bottom lands
    // on 53 + 38 = 91, although 60 * 1.5 is 90.
    EXPECT_EQ(ScaleBounds({10, 35, 75, 25}, 1.5), (shell::Bounds{15, 53, 113, 38}));
    EXPECT_EQ(ScaleBounds({10, 35, 75, 25}, 1.0), (shell::Bounds{10, 35, 75, 25}));
}

TEST(Anchors, EdgesKeepTheirDistance)
{
    // The arguments after the bounds are the designed client size and then the current one. The
    // edit ends at 322, 12 before the designed width of 334.
    const shell::Bounds edit{10, 8, 312, 21};
    using shell::akLeft, shell::akTop, shell::akRight, shell::akBottom;
    EXPECT_EQ(AnchoredBounds(edit, 334, 105, 434, 105, akLeft | akTop | akRight), (shell::Bounds{10, 8, 412, 21}));
    EXPECT_EQ(AnchoredBounds(edit, 334, 105, 134, 105, akLeft | akTop | akRight), (shell::Bounds{10, 8, 112, 21}));
    // The client is 324 narrower than designed, more than the edit's 312, so the width stops at 0
    // instead of turning negative.
    EXPECT_EQ(AnchoredBounds(edit, 334, 105, 10, 105, akLeft | akTop | akRight), (shell::Bounds{10, 8, 0, 21}));
    EXPECT_EQ(AnchoredBounds(edit, 334, 105, 434, 205, akLeft | akTop), edit);
    // Without the opposite anchor the control moves and keeps its size: 10 + 100 = 110 and 8 + 100
    // = 108.
    EXPECT_EQ(AnchoredBounds(edit, 334, 105, 434, 205, akRight | akBottom), (shell::Bounds{110, 108, 312, 21}));
}

TEST(FormScrolling, ExtentCountsOnlyControlsThatKeepTheirPlace)
{
    using shell::ControlSpec, shell::akLeft, shell::akTop, shell::akRight, shell::akBottom;
    // A control anchored right is left out of the width and one anchored at the bottom out of the
    // height, but the other direction still counts. The width is therefore 200 + 20 = 220 from the
    // third control, and the height 35 + 25 = 60 from the first.
    const std::vector<ControlSpec> controls = {
        {.name = "fixed", .bounds = {10, 35, 75, 25}},
        {.name = "stretches", .bounds = {10, 8, 312, 21}, .anchors = akLeft | akTop | akRight},
        {.name = "follows the bottom", .bounds = {200, 90, 20, 300}, .anchors = akLeft | akBottom},
        {.name = "follows the right", .bounds = {400, 4, 20, 20}, .anchors = akRight | akTop},
    };
    EXPECT_EQ(ControlsExtent(controls, 1.0), (Extent{220, 60}));
    EXPECT_EQ(ControlsExtent(controls, 1.25), (Extent{275, 75}));
    EXPECT_EQ(ControlsExtent({}, 1.0), (Extent{0, 0}));
}

TEST(FormScrolling, BarsShowWhileTheViewIsSmallerThanTheExtent)
{
    struct Case {
        const char* label;
        ScrollBarsAllowed allowed;
        int clientWidth;
        int clientHeight;
        FormScroll scroll;
    };
    // Extent 85 x 60; the vertical bar is 17 wide, the horizontal one 15 high.
    const Case cases[] = {
        {"room for everything", {}, 334, 105, {false, false, 334, 105, 0, 0}},
        {"exactly the extent", {}, 85, 60, {false, false, 85, 60, 0, 0}},
        {"too low", {}, 200, 40, {false, true, 183, 40, 0, 20}},
        {"too narrow", {}, 50, 100, {true, false, 50, 85, 35, 0}},
        {"the vertical bar brings the horizontal one", {}, 90, 40, {true, true, 73, 25, 12, 35}},
        {"the horizontal bar brings the vertical one", {}, 60, 70, {true, true, 43, 55, 42, 5}},
        {"too small both ways", {}, 40, 20, {true, true, 23, 5, 62, 55}},
        {"bars hidden", {false, false}, 40, 20, {false, false, 40, 20, 0, 0}},
        {"only the vertical bar allowed", {false, true}, 40, 20, {false, true, 23, 20, 0, 40}},
        {"smaller than a bar", {}, 10, 10, {true, true, 0, 0, 85, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FormScrollBars(c.allowed, {85, 60}, c.clientWidth, c.clientHeight, 17, 15), c.scroll);
    }
}

TEST(FormScrolling, AFocusedControlIsScrolledIntoView)
{
    struct Case {
        const char* label;
        int position;
        int start;
        int length;
        int result;
    };
    // A view 20 long over positions 0 to 40.
    const Case cases[] = {
        {"already in view", 10, 12, 8, 10},
        {"below the view", 0, 30, 10, 20},
        {"above the view", 30, 8, 10, 8},
        {"longer than the view shows its start", 0, 35, 25, 35},
        {"no further than the last position", 0, 55, 10, 40},
        {"not before the first", 5, -3, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ScrollIntoView(c.position, 40, 20, c.start, c.length), c.result);
    }
}

TEST(TabOrder, SortedByTabOrderStable)
{
    std::vector<shell::ControlSpec> controls(3);
    controls[0].tabOrder = 1;
    controls[1].tabOrder = 0;
    controls[2].tabOrder = 1;
    // The result holds indices into the list, not tab orders. Controls 0 and 2 share the value 1
    // and keep their order in the list.
    EXPECT_EQ(TabOrder(controls), (std::vector<std::size_t>{1, 0, 2}));
}

TEST(MessageBoxFlags, ButtonsIconsAndEscape)
{
    using namespace shell;
    EXPECT_EQ(MessageBoxButtons(MbOk), (std::vector<int>{IdOk}));
    EXPECT_EQ(MessageBoxButtons(MbOk | MbIconError), (std::vector<int>{IdOk}));
    EXPECT_EQ(MessageBoxButtons(MbYesNo), (std::vector<int>{IdYes, IdNo}));
    // Escape can close a box only if some button may stand for it: Cancel, or a lone OK. 0 means
    // that there is no such answer.
    EXPECT_EQ(MessageBoxCancelResult(MbOk), IdOk);
    EXPECT_EQ(MessageBoxCancelResult(MbYesNoCancel), IdCancel);
    EXPECT_EQ(MessageBoxCancelResult(MbYesNo), 0);
    EXPECT_EQ(MessageBoxCancelResult(MbAbortRetryIgnore), 0);
    EXPECT_EQ(MessageBoxDefaultIndex(MbYesNo), 0u);
    EXPECT_EQ(MessageBoxDefaultIndex(MbYesNo | MbDefButton2), 1u);
    EXPECT_EQ(MessageBoxDefaultIndex(MbAbortRetryIgnore | MbDefButton3 | MbIconWarning), 2u);
    EXPECT_EQ(MessageBoxDefaultIndex(MbOk | MbDefButton2), 0u);  // no second button
    // A default button beyond the last falls back to the first, not to the nearest one.
    EXPECT_EQ(MessageBoxDefaultIndex(MbYesNo | MbDefButton3), 0u);
    EXPECT_EQ(MessageBoxIcon(MbOk), MessageIcon::None);
    EXPECT_EQ(MessageBoxIcon(MbIconError), MessageIcon::Error);
    EXPECT_EQ(MessageBoxIcon(MbIconInformation), MessageIcon::Information);
    // These values equal the Windows MB_ICON constants, so changing them would break callers that
    // pass the numbers.
    EXPECT_EQ(MbIconInformation, 0x40u);
    EXPECT_EQ(MbIconError, 0x10u);
}

}  // namespace
