// Toolkit-free rules of the shell, shared by every backend.
#pragma once

#include "shell/shell.h"

#include <cstddef>
#include <vector>

namespace shell::core {

// The executable's file name without its folder, cut before the first full
// stop, the first character kept and the rest lower-cased.
String TitleFromExecutablePath(runtime::StringView path);

// Appends a full stop when the last character's code is above that of '.'.
String WithFinalFullStop(runtime::StringView message);

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Centred on the screen's full geometry, moved right or down so the window
// never starts left of or above the desktop's top-left corner.
Point MainFormCenterOrigin(const Rect& screen, Point desktopTopLeft, int windowWidth, int windowHeight);

// Device pixels per design pixel: the screen's PPI over the design PPI when
// scaled, else 1 (the 96-PPI pixel geometry is kept).
double FormScale(bool scaled, double screenPixelsPerInch, int designPixelsPerInch);

int ScaleLength(int designLength, double scale);

// Where a control lies after its parent's client area changed size, keeping
// the distance to each anchored edge.
Bounds AnchoredBounds(const Bounds& design, int designClientWidth, int designClientHeight, int clientWidth,
                      int clientHeight, unsigned anchors);

// Indices of the controls in tab order (ties keep their listed order).
std::vector<std::size_t> TabOrder(const std::vector<ControlSpec>& controls);

// The buttons a MessageBox flag set asks for, as result identifiers, and the
// one Escape or the close button gives.
std::vector<int> MessageBoxButtons(unsigned flags);
int MessageBoxCancelResult(unsigned flags);

// The button, as an index into MessageBoxButtons, that Enter presses and that
// has the focus when the box opens; the first where the flags name none of its buttons.
std::size_t MessageBoxDefaultIndex(unsigned flags);

enum class MessageIcon { None, Error, Question, Warning, Information };
MessageIcon MessageBoxIcon(unsigned flags);

// The login dialog's edit that takes the focus when it opens: the user name
// only when it may be typed and nothing was passed in.
enum class LoginField { UserName, Password };
LoginField InitialLoginFocus(bool userNameReadOnly, runtime::StringView userName);

// Width of a label at left whose text needs naturalWidth, in a parent whose
// client area is clientWidth wide: kept when it ends before the right edge,
// else narrowed to end 5 pixels before it.
int FittedLabelWidth(int left, int naturalWidth, int clientWidth);

}  // namespace shell::core
