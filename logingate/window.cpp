// logingate's main form: one button that asks for a database login unless an IDE started the program.
#include "logingate/window.h"

TForm1* Form1 = nullptr;

namespace {

// Overwrites the characters before the string lets go of them; volatile so
// the stores are not dropped as dead.
void Wipe(runtime::String& secret)
{
    volatile char16_t* data = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        data[i] = u'\0';
    secret.clear();
}

}  // namespace

const shell::FormSpec& TForm1::Description()
{
    static const shell::FormSpec form{
        .clientWidth = 284,
        .clientHeight = 70,
        .font = {.name = u"ＭＳ Ｐゴシック", .height = -12, .charset = shell::FontCharset::ShiftJis},
        .scaled = false,
        .horizontalScrollBar = false,
        .verticalScrollBar = false,
        .controls = {{
            .kind = shell::ControlKind::Button,
            .name = "Button1",
            .bounds = {8, 5, 75, 25},
            .caption = u"Button1",
            .tabOrder = 0,
            .onClick = shell::On<&TForm1::Button1Click>(),
            .field = shell::Field<&TForm1::Button1>(),
        }},
    };
    return form;
}

void TForm1::Button1Click(shell::Component&)
{
    // Under the debugger the developer is spared the prompt.
    if (shell::IsRunFromIde())
        return;
    runtime::String user;
    runtime::String password;
    // Nothing is connected to: the answers only show the prompt worked.
    shell::LoginDialogEx(u"接続テスト", user, password, false);
    Wipe(password);
}
