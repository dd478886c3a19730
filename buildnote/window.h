// buildnote's main window: one button that says which build this is.
#pragma once

#include "shell/shell.h"

class TForm1 : public shell::Form {
public:
    static const shell::FormSpec& Description();

    void Button1Click(shell::Component& sender);

    shell::TButton* Button1 = nullptr;
};

extern TForm1* Form1;
