// pathexpand's main form: an edit with a path and a button that expands its macros.
#include "pathexpand/window.h"

#include "pathexpand/expand.h"

using shell::Application;

// Fills an edit with a sample path when the form is created and, on a click, shows that path with
// its macros expanded. Description ties the handlers and the control pointers to the form, so the
// handlers reach the edit through Edit1. The expansion itself is left to the function in namespace
// pathexpand.
TForm1* Form1 = nullptr;

const shell::FormSpec& TForm1::Description()
{
    static const shell::FormSpec description{
        .clientWidth = 334,
        .clientHeight = 105,
        .font = {.name = u"Tahoma", .height = -11},
        .scaled = true,
        .onCreate = shell::On<&TForm1::FormCreate>(),
        .controls =
            {
                {
                    .kind = shell::ControlKind::Button,
                    .name = "Button1",
                    .bounds = {10, 35, 75, 25},
                    .caption = u"Button1",
                    .tabOrder = 0,
                    .onClick = shell::On<&TForm1::Button1Click>(),
                    .field = shell::Field<&TForm1::Button1>(),
                },
                {
                    .kind = shell::ControlKind::Edit,
                    .name = "Edit1",
                    .bounds = {10, 8, 312, 21},
                    .caption = u"Edit1",
                    .tabOrder = 1,
                    .anchors = shell::akLeft | shell::akTop | shell::akRight,
                    .font = shell::FontSpec{.name = u"ＭＳ ゴシック", .height = -13},
                    .field = shell::Field<&TForm1::Edit1>(),
                },
            },
    };
    return description;
}

// With BDSLIB set to C:\lib and Platform to Win32, a click turns this text into
// C:\lib\Win32\debug; with Platform unset, the bare word Platform stays in its place.
void TForm1::FormCreate(shell::Component&) { Edit1->SetText(u"$(BDSLIB)\\$(Platform)\\debug"); }

void TForm1::Button1Click(shell::Component&)
{
    if (shell::IsRunFromIde()) {
        // A malformed escape propagates to the application's exception display.
        const runtime::String text = ExpandPathMacros(Edit1->Text());
        Application->ShowMessageBox(text, u"結果", shell::MbOk);
    } else {
        Application->ShowMessageBox(u"EXE を直接実行しても取得できません", u"結果", shell::MbOk);
    }
}

runtime::String TForm1::ExpandPathMacros(runtime::StringView source) const
{
    // The namespace must be spelled out: inside the class the bare name finds this member first,
    // which would then call itself without end.
    return pathexpand::ExpandPathMacros(source);
}
