// A form for both backends' tests: the border style as a parameter, the
// maximize button asked for, a Shift-JIS font and one button.
#pragma once

#include "shell/shell.h"

template <shell::BorderStyle Style>
class BorderForm : public shell::Form {
public:
    static const shell::FormSpec& Description()
    {
        static const shell::FormSpec spec{
            .clientWidth = 200,
            .clientHeight = 60,
            .font = {.name = u"ＭＳ Ｐゴシック", .height = -12, .charset = shell::FontCharset::ShiftJis},
            .borderIcons = shell::biSystemMenu | shell::biMaximize,
            .borderStyle = Style,
            .controls = {{.kind = shell::ControlKind::Button, .name = "Button1", .bounds = {8, 8, 75, 25}}},
        };
        return spec;
    }
};
