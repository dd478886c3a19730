// Toolkit-free rules of the shell: titles, placement, scaling, anchors, boxes, the login layout.
#include "shell/core.h"

#include "runtime/utf16.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace shell::core {

// Works out the shell's texts, geometry and message box choices from plain values, with no toolkit
// calls and no shared state, so each result depends on the arguments alone. For a form, FormScale
// gives the factor that ScaleBounds and ControlsExtent apply, the extent feeds FormScrollBars, and
// the maxima found there bound ScrollIntoView. The message box functions each decode their own
// bits of one flag set, with MessageBoxButtons as the common list. LayOutLoginDialog turns font
// measurements into a complete dialog layout.
String TitleFromExecutablePath(runtime::StringView path)
{
#ifdef _WIN32
    const std::size_t slash = path.find_last_of(u"\\/:");
#else
    const std::size_t slash = path.find_last_of(u'/');
#endif
    runtime::StringView name = slash == runtime::StringView::npos ? path : path.substr(slash + 1);
    // Cuts at the first full stop, not the last: "MyTool.v2.exe" becomes "MyTool" here and
    // "Mytool" in the end. Without a full stop, find gives npos and the whole name stays.
    name = name.substr(0, name.find(u'.'));
    if (name.empty())
        return {};
    // A leading surrogate pair counts as one character; cutting after one unit would split it.
    const std::size_t firstLength = runtime::PairStartsAt(name, 0) ? 2 : 1;
    return String(name.substr(0, firstLength)) + runtime::LowerCase(name.substr(firstLength));
}

String WithFinalFullStop(runtime::StringView message)
{
    String out(message);
    // Letters and digits lie above '.' (46) and get a full stop; a text ending in '!' (33), ')'
    // (41) or '.' stays as it is.
    if (!out.empty() && out.back() > u'.')
        out.push_back(u'.');
    return out;
}

Point CentredOrigin(Placement placement, const ScreenAreas& screen, int outerWidth, int outerHeight)
{
    const Rect& area = placement == Placement::MainForm ? screen.full : screen.work;
    // The desktop's corner can have negative coordinates when another screen lies to the left or
    // above, so an oversized main form may start outside the primary screen. A 1000-pixel window
    // on an 800-pixel area at 0 centres at -100; a dialog is moved back to 0.
    const Point limit = placement == Placement::MainForm ? screen.desktopTopLeft : Point{area.left, area.top};
    return {std::max(area.left + (area.width - outerWidth) / 2, limit.x),
            std::max(area.top + (area.height - outerHeight) / 2, limit.y)};
}

double FormScale(bool scaled, double screenPixelsPerInch, int designPixelsPerInch)
{
    // Also keeps a zero design PPI out of the division below.
    if (!scaled || designPixelsPerInch <= 0 || screenPixelsPerInch <= 0)
        return 1.0;
    return screenPixelsPerInch / designPixelsPerInch;
}

// Rounds halves away from zero: 15 at scale 1.5 is 22.5 and gives 23.
int ScaleLength(int designLength, double scale) { return static_cast<int>(std::lround(designLength * scale)); }

// Position and size are rounded separately, so a right edge can differ by a pixel from the scaled
// edge: left 1 and width 1 at 1.5 give 2 + 2 = 4, not 3.
Bounds ScaleBounds(const Bounds& design, double scale)
{
    return {ScaleLength(design.left, scale), ScaleLength(design.top, scale), ScaleLength(design.width, scale),
            ScaleLength(design.height, scale)};
}

// Starts from the design bounds, so calling it with the same ones at every resize adds up no
// rounding errors.
Bounds AnchoredBounds(const Bounds& design, int designClientWidth, int designClientHeight, int clientWidth,
                      int clientHeight, unsigned anchors)
{
    auto axis = [](int start, int length, int designExtent, int extent, bool nearEdge, bool farEdge) {
        // Negative when the client area is smaller than designed.
        const int grow = extent - designExtent;
        // Both edges must be tested before either alone, or a stretching control would only move.
        if (nearEdge && farEdge)
            return std::pair{start, std::max(0, length + grow)};
        if (farEdge)
            return std::pair{start + grow, length};
        if (nearEdge)
            return std::pair{start, length};
        // Anchored to neither edge: keeps its centre at the same proportion.
        const int centre = designExtent > 0 ? (2 * start + length) * extent / (2 * designExtent) : start;
        // The numerator above holds twice the centre, so no half pixel is lost before the
        // division. Start 40 and length 20 in an extent of 100 grown to 200 give centre 100 and
        // start 90.
        return std::pair{centre - length / 2, length};
    };
    const auto [left, width] =
        axis(design.left, design.width, designClientWidth, clientWidth, anchors & akLeft, anchors & akRight);
    const auto [top, height] =
        axis(design.top, design.height, designClientHeight, clientHeight, anchors & akTop, anchors & akBottom);
    return {left, top, width, height};
}

Extent ControlsExtent(const std::vector<ControlSpec>& controls, double scale)
{
    Extent extent;
    for (const ControlSpec& control : controls) {
        const Bounds b = ScaleBounds(control.bounds, scale);
        // Comparing both bits leaves out controls that are also, or only, anchored to the far
        // edge.
        if ((control.anchors & (akLeft | akRight)) == akLeft)
            extent.width = std::max(extent.width, b.left + b.width);
        if ((control.anchors & (akTop | akBottom)) == akTop)
            extent.height = std::max(extent.height, b.top + b.height);
    }
    return extent;
}

FormScroll FormScrollBars(ScrollBarsAllowed allowed, Extent extent, int clientWidth, int clientHeight,
                          int verticalBarWidth, int horizontalBarHeight)
{
    FormScroll scroll;
    // Each bar takes room from the other axis, so one may bring the other.
    bool changed = true;
    // Ends because a bar only takes room away, so bars are added and never dropped. With client
    // 200 x 100, bars of 16 and extent 190 x 120, the first pass adds the vertical bar, the second
    // the horizontal one as 190 exceeds 184, and the third changes nothing. The view is 184 x 84
    // and the maxima are 6 and 36.
    while (changed) {
        const int width = clientWidth - (scroll.vertical ? verticalBarWidth : 0);
        const int height = clientHeight - (scroll.horizontal ? horizontalBarHeight : 0);
        const bool horizontal = allowed.horizontal && extent.width > width;
        const bool vertical = allowed.vertical && extent.height > height;
        changed = horizontal != scroll.horizontal || vertical != scroll.vertical;
        scroll.horizontal = horizontal;
        scroll.vertical = vertical;
    }
    scroll.viewWidth = std::max(0, clientWidth - (scroll.vertical ? verticalBarWidth : 0));
    scroll.viewHeight = std::max(0, clientHeight - (scroll.horizontal ? horizontalBarHeight : 0));
    scroll.horizontalMax = scroll.horizontal ? extent.width - scroll.viewWidth : 0;
    scroll.verticalMax = scroll.vertical ? extent.height - scroll.viewHeight : 0;
    return scroll;
}

int ScrollIntoView(int position, int maximum, int viewLength, int start, int length)
{
    // The far end is handled first so that the start wins when both cannot fit. In a view of 100
    // at position 0, start 130 and length 40 scroll to 70; start 20 and length 150 go to 70, then
    // back to 20.
    if (start + length > position + viewLength)
        position = start + length - viewLength;
    if (start < position)
        position = start;
    // std::clamp needs its upper bound not below the lower one, hence the inner max.
    return std::clamp(position, 0, std::max(0, maximum));
}

std::vector<std::size_t> TabOrder(const std::vector<ControlSpec>& controls)
{
    std::vector<std::size_t> order(controls.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return controls[a].tabOrder < controls[b].tabOrder; });
    return order;
}

std::vector<int> MessageBoxButtons(unsigned flags)
{
    // The low four bits select the button set; an unknown value gives a lone OK button.
    switch (flags & 0x0F) {
    case MbOkCancel:
        return {IdOk, IdCancel};
    case MbAbortRetryIgnore:
        return {IdAbort, IdRetry, IdIgnore};
    case MbYesNoCancel:
        return {IdYes, IdNo, IdCancel};
    case MbYesNo:
        return {IdYes, IdNo};
    case MbRetryCancel:
        return {IdRetry, IdCancel};
    default:
        return {IdOk};
    }
}

int MessageBoxCancelResult(unsigned flags)
{
    const std::vector<int> buttons = MessageBoxButtons(flags);
    // A lone button is also the answer to Escape, so an OK box gives IdOk although it has no
    // Cancel.
    if (buttons.size() == 1)
        return buttons.front();
    if (std::find(buttons.begin(), buttons.end(), IdCancel) != buttons.end())
        return IdCancel;
    return 0;  // no way out but a button
}

std::size_t MessageBoxDefaultIndex(unsigned flags)
{
    // Bits 8 to 11 hold the index: 0x100 picks No in a Yes/No box, while 0x200 is past its end and
    // falls back to Yes.
    const std::size_t index = (flags >> 8) & 0x0F;
    return index < MessageBoxButtons(flags).size() ? index : 0;
}

MessageIcon MessageBoxIcon(unsigned flags)
{
    switch (flags & 0xF0) {
    case MbIconError:
        return MessageIcon::Error;
    case MbIconQuestion:
        return MessageIcon::Question;
    case MbIconWarning:
        return MessageIcon::Warning;
    case MbIconInformation:
        return MessageIcon::Information;
    default:
        return MessageIcon::None;
    }
}

LoginField InitialLoginFocus(bool userNameReadOnly, runtime::StringView userName)
{
    return !userNameReadOnly && userName.empty() ? LoginField::UserName : LoginField::Password;
}

int FittedLabelWidth(int left, int naturalWidth, int clientWidth)
{
    // A label ending exactly on the edge is narrowed too: left 100 and width 100 in 200 give 95.
    if (left + naturalWidth < clientWidth)
        return naturalWidth;
    return std::max(0, clientWidth - 5 - left);
}

LoginLayout LayOutLoginDialog(const LoginMeasures& m)
{
    constexpr int Margin = 8;
    constexpr int Padding = 10;
    constexpr int Gap = 6;

    LoginLayout out;
    const int fieldLeft = Padding + m.labelColumn + Gap;
    const int editWidth = std::max(140, m.averageCharWidth * 22);
    // The taller of edit and label sets the row, so neither reaches into the next one.
    const int rowHeight = std::max(m.editHeight, m.labelHeight);
    const int panelWidth = fieldLeft + editWidth + Padding;
    const int databaseTop = Padding;
    // With labels 16 high and edits 24 high, the user row starts at 34, the password row at 64,
    // and the panel is 98 high.
    const int userTop = databaseTop + m.labelHeight + Gap + 2;
    const int passwordTop = userTop + rowHeight + Gap;
    const int panelHeight = passwordTop + rowHeight + Padding;
    out.panel = {Margin, Margin, panelWidth, panelHeight};

    out.databaseCaption = {Padding, databaseTop, m.labelColumn, m.labelHeight};
    // Both arguments are taken relative to the inside of the panel's frame, so the 5-pixel gap is
    // measured from the frame, not from the outer edge.
    const int nameWidth = FittedLabelWidth(fieldLeft - m.panelBorder, m.nameWidth, panelWidth - 2 * m.panelBorder);
    out.databaseName = {fieldLeft, databaseTop, nameWidth, m.labelHeight};
    // Centres the captions in their rows: (24 - 16) / 2 moves them down by 4.
    const int labelOffset = (rowHeight - m.labelHeight) / 2;
    out.userNameLabel = {Padding, userTop + labelOffset, m.labelColumn, m.labelHeight};
    out.userName = {fieldLeft, userTop, editWidth, m.editHeight};
    out.passwordLabel = {Padding, passwordTop + labelOffset, m.labelColumn, m.labelHeight};
    out.password = {fieldLeft, passwordTop, editWidth, m.editHeight};

    const int buttonWidth = std::max(75, m.buttonWidth);
    const int buttonHeight = std::max(25, m.buttonHeight);
    const int buttonTop = Margin + panelHeight + Gap + 2;
    const int right = Margin + panelWidth;
    // The buttons are laid out from the panel's right edge leftwards, so wider ones grow to the
    // left and the client width depends on the panel alone.
    out.cancel = {right - buttonWidth, buttonTop, buttonWidth, buttonHeight};
    out.ok = {right - 2 * buttonWidth - Gap, buttonTop, buttonWidth, buttonHeight};
    out.clientWidth = right + Margin;
    out.clientHeight = buttonTop + buttonHeight + Margin;
    return out;
}

}  // namespace shell::core
