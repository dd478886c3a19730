// buildnote's main form: one button that says which build this is.
#include "buildnote/window.h"

TForm1* Form1 = nullptr;

const shell::FormSpec& TForm1::Description()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const shell::FormSpec description{
        .clientWidth = 284,
        .clientHeight = 70,
        .font = {.name = u"ＭＳ Ｐゴシック", .height = -12, .charset = shell::FontCharset::ShiftJis},
        .scaled = false,
        .horizontalScrollBar = false,
        .verticalScrollBar = false,
        .controls = {{
            .kind = shell::ControlKind::Button,
            .name = "Button1",
            .bounds = {10, 6, 75, 25},
            .caption = u"Button1",
            .tabOrder = 0,
            .onClick = shell::On<&TForm1::Button1Click>(),
            .field = shell::Field<&TForm1::Button1>(),
        }},
    };
    return description;
}

void TForm1::Button1Click(shell::Component&)
{
    // Describes the build, so how the program was started does not matter.
    shell::MessageBoxW(Handle(), u"デバッグ版です", u"結果", shell::MbIconInformation);
}
