// pathexpand's main window: a path with macros and a button that expands it.
#pragma once

#include "shell/shell.h"

class TForm1 : public shell::Form {
public:
    static const shell::FormSpec& Description();

    void FormCreate(shell::Component& sender);
    void Button1Click(shell::Component& sender);
    runtime::String ExpandPathMacros(runtime::StringView source) const;

    shell::TButton* Button1 = nullptr;
    shell::TEdit* Edit1 = nullptr;
};

extern TForm1* Form1;
