// rootmacro's main form: one button that shows the library path with its root macro resolved.
#include "rootmacro/window.h"

#include "rootmacro/resolve.h"

using shell::Application;

// Shows, on a click, a fixed library path with its root macro replaced from the environment, or a
// notice when the program was not started from the IDE.
TForm1* Form1 = nullptr;

const shell::FormSpec& TForm1::Description()
{
    static const shell::FormSpec spec{
        .clientWidth = 284,
        .clientHeight = 105,
        .font = {.name = u"Tahoma", .height = -11},
        .scaled = true,
        .controls = {{
            .kind = shell::ControlKind::Button,
            .name = "Button2",
            .bounds = {7, 5, 75, 25},
            .caption = u"Button2",
            .tabOrder = 0,
            .onClick = shell::On<&TForm1::Button2Click>(),
            .field = shell::Field<&TForm1::Button2>(),
        }},
    };
    return spec;
}

void TForm1::Button2Click(shell::Component&)
{
    if (shell::IsRunFromIde()) {
        // With DELPHI set to C:\D this gives C:\D\Lib; with it blank the text comes back
        // unchanged, and BDS is not tried.
        const runtime::String text = ResolveRootMacro(u"$(DELPHI)\\Lib");
        Application->ShowMessageBox(text, u"デバッグ", shell::MbOk);
    } else {
        Application->ShowMessageBox(u"EXE を直接実行しても取得できません", u"EXE 実行", shell::MbOk);
    }
}

runtime::String TForm1::ResolveRootMacro(runtime::StringView source) const
{
    // Without the namespace this would call the member itself, endlessly.
    return rootmacro::ResolveRootMacro(source);
}
