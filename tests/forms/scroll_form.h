// A form for the Win32 scroll-bar test: which bars it allows as parameters,
// and a button far enough right and down that a small client area cuts it.
#pragma once

#include "shell/shell.h"

template <bool Horizontal, bool Vertical>
class ScrollForm : public shell::Form {
public:
    static const shell::FormSpec& Description()
    {
        static const shell::FormSpec spec{
            .clientWidth = 240,
            .clientHeight = 130,
            .font = {.name = u"Tahoma", .height = -11},
            .horizontalScrollBar = Horizontal,
            .verticalScrollBar = Vertical,
            .controls = {{.kind = shell::ControlKind::Button, .name = "Button1", .bounds = {150, 95, 75, 25}}},
        };
        return spec;
    }
};
