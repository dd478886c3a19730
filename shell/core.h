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

// The primary screen as placement sees it.
struct ScreenAreas {
    Rect full;  // the whole screen
    Rect work;  // less the panels and task bars
    Point desktopTopLeft;  // of the desktop across every screen
};

// How a top-level window is placed when first shown: a main form centred on
// the screen's full geometry, moved right or down so it never starts left of
// or above the desktop's top-left corner; a dialog centred in the work area,
// never starting left of or above it.
enum class Placement { MainForm, Dialog };

// Where the window's outer frame starts.
Point CentredOrigin(Placement placement, const ScreenAreas& screen, int outerWidth, int outerHeight);

// Device pixels per design pixel: the screen's PPI over the design PPI when
// scaled, else 1 (the 96-PPI pixel geometry is kept).
double FormScale(bool scaled, double screenPixelsPerInch, int designPixelsPerInch);

int ScaleLength(int designLength, double scale);
Bounds ScaleBounds(const Bounds& design, double scale);

// Where a control lies after its parent's client area changed size, keeping
// the distance to each anchored edge.
Bounds AnchoredBounds(const Bounds& design, int designClientWidth, int designClientHeight, int clientWidth,
                      int clientHeight, unsigned anchors);

// How far right and down the controls reach that keep their place when the
// client area shrinks (anchored to the near edge only): what a form's scroll
// bars must bring into view. Controls that stretch or follow the far edge
// adapt to the client area instead.
struct Extent {
    int width = 0;
    int height = 0;
    friend bool operator==(const Extent&, const Extent&) = default;
};
Extent ControlsExtent(const std::vector<ControlSpec>& controls, double scale);

// A form's scroll bars for a client area (measured as if no bar were shown):
// a bar the form allows shows while the area left beside the other bar is
// smaller than the extent; the view is what is left of the client area, and
// the scroll position runs from 0 to the extent less the view.
struct FormScroll {
    bool horizontal = false;
    bool vertical = false;
    int viewWidth = 0;
    int viewHeight = 0;
    int horizontalMax = 0;
    int verticalMax = 0;
    friend bool operator==(const FormScroll&, const FormScroll&) = default;
};
struct ScrollBarsAllowed {
    bool horizontal = true;
    bool vertical = true;
};
FormScroll FormScrollBars(ScrollBarsAllowed allowed, Extent extent, int clientWidth, int clientHeight,
                          int verticalBarWidth, int horizontalBarHeight);

// The scroll position, from 0 to maximum, that brings a control lying from
// start for length (at position 0) into a view of viewLength, moving as little
// as it can; one longer than the view shows its start.
int ScrollIntoView(int position, int maximum, int viewLength, int start, int length);

// Indices of the controls in tab order (ties keep their listed order).
std::vector<std::size_t> TabOrder(const std::vector<ControlSpec>& controls);

// The buttons a message box flag set asks for, as result identifiers, and the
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

// What the login dialog's layout is computed from, measured in the dialog's
// font by the backend.
struct LoginMeasures {
    int labelColumn = 0;  // the widest of the three captions
    int labelHeight = 0;
    int editHeight = 0;
    int averageCharWidth = 0;
    int nameWidth = 0;  // the database name's natural width
    int panelBorder = 0;  // the panel's frame, inside its bounds
    int buttonWidth = 0;  // the buttons' natural size; never under 75 x 25
    int buttonHeight = 0;
};

// The login dialog's fixed geometry: margins 8, padding 10, gaps 6, edits of
// 22 average characters (at least 140), the database name cut at the panel's
// edge. The panel, the buttons and the client size are in the dialog's client
// area; the labels and edits in the panel's.
struct LoginLayout {
    Bounds panel;
    Bounds databaseCaption;
    Bounds databaseName;
    Bounds userNameLabel;
    Bounds userName;
    Bounds passwordLabel;
    Bounds password;
    Bounds ok;
    Bounds cancel;
    int clientWidth = 0;
    int clientHeight = 0;
};

LoginLayout LayOutLoginDialog(const LoginMeasures& measures);

}  // namespace shell::core
