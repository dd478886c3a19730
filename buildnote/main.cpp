// buildnote's entry: the application object creates the main form and runs.
#include "buildnote/window.h"

using shell::Application;

int main(int argc, char* argv[])
{
    shell::Runtime runtime(argc, argv);
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Form1);
    Application->Run();
    return runtime.ExitCode();
}
