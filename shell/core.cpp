#include "shell/core.h"

#include "runtime/utf16.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace shell::core {

String TitleFromExecutablePath(runtime::StringView path)
{
#ifdef _WIN32
    const std::size_t slash = path.find_last_of(u"\\/:");
#else
    const std::size_t slash = path.find_last_of(u'/');
#endif
    runtime::StringView name = slash == runtime::StringView::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find(u'.'));
    if (name.empty())
        return {};
    const std::size_t firstLength = runtime::PairStartsAt(name, 0) ? 2 : 1;
    return String(name.substr(0, firstLength)) + runtime::LowerCase(name.substr(firstLength));
}

String WithFinalFullStop(runtime::StringView message)
{
    String out(message);
    if (!out.empty() && out.back() > u'.')
        out.push_back(u'.');
    return out;
}

Point MainFormCenterOrigin(const Rect& screen, Point desktopTopLeft, int windowWidth, int windowHeight)
{
    Point origin{screen.left + (screen.width - windowWidth) / 2, screen.top + (screen.height - windowHeight) / 2};
    origin.x = std::max(origin.x, desktopTopLeft.x);
    origin.y = std::max(origin.y, desktopTopLeft.y);
    return origin;
}

double FormScale(bool scaled, double screenPixelsPerInch, int designPixelsPerInch)
{
    if (!scaled || designPixelsPerInch <= 0 || screenPixelsPerInch <= 0)
        return 1.0;
    return screenPixelsPerInch / designPixelsPerInch;
}

int ScaleLength(int designLength, double scale)
{
    return static_cast<int>(std::lround(designLength * scale));
}

Bounds AnchoredBounds(const Bounds& design, int designClientWidth, int designClientHeight, int clientWidth,
                      int clientHeight, unsigned anchors)
{
    auto axis = [](int start, int length, int designExtent, int extent, bool nearEdge, bool farEdge) {
        const int grow = extent - designExtent;
        if (nearEdge && farEdge)
            return std::pair{start, std::max(0, length + grow)};
        if (farEdge)
            return std::pair{start + grow, length};
        if (nearEdge)
            return std::pair{start, length};
        // Anchored to neither edge: keeps its centre at the same proportion.
        const int centre = designExtent > 0 ? (2 * start + length) * extent / (2 * designExtent) : start;
        return std::pair{centre - length / 2, length};
    };
    const auto [left, width] = axis(design.left, design.width, designClientWidth, clientWidth, anchors & akLeft,
                                    anchors & akRight);
    const auto [top, height] = axis(design.top, design.height, designClientHeight, clientHeight, anchors & akTop,
                                    anchors & akBottom);
    return {left, top, width, height};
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
    switch (flags & 0x0F) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

int MessageBoxCancelResult(unsigned flags)
{
    const std::vector<int> buttons = MessageBoxButtons(flags);
    if (buttons.size() == 1)
        return buttons.front();
    if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end())
        return IDCANCEL;
    return 0;  // no way out but a button
}

std::size_t MessageBoxDefaultIndex(unsigned flags)
{
    const std::size_t index = (flags >> 8) & 0x0F;
    return index < MessageBoxButtons(flags).size() ? index : 0;
}

MessageIcon MessageBoxIcon(unsigned flags)
{
    switch (flags & 0xF0) {
    case MB_ICONERROR: return MessageIcon::Error;
    case MB_ICONQUESTION: return MessageIcon::Question;
    case MB_ICONWARNING: return MessageIcon::Warning;
    case MB_ICONINFORMATION: return MessageIcon::Information;
    default: return MessageIcon::None;
    }
}

LoginField InitialLoginFocus(bool userNameReadOnly, runtime::StringView userName)
{
    return !userNameReadOnly && userName.empty() ? LoginField::UserName : LoginField::Password;
}

int FittedLabelWidth(int left, int naturalWidth, int clientWidth)
{
    if (left + naturalWidth < clientWidth)
        return naturalWidth;
    return std::max(0, clientWidth - 5 - left);
}

}  // namespace shell::core
