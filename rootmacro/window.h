// rootmacro's main window: one button that shows where the IDE's library lies.
#pragma once

#include "shell/shell.h"

class TForm1 : public shell::Form {
public:
    static const shell::FormSpec& Description();

    void Button2Click(shell::Component& sender);
    runtime::String ResolveRootMacro(runtime::StringView source) const;

    shell::TButton* Button2 = nullptr;
};

extern TForm1* Form1;
