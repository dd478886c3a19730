// The GUI entry point of a program: hands the command line, as UTF-8, to the
// program's main like any other host does.
#include "shell/win32/access.h"

#include "runtime/text.h"

#include <shellapi.h>

#include <string>
#include <vector>

int main(int argc, char* argv[]);

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        const wchar_t* arg = wide[i];
        args.push_back(runtime::ToUtf8(runtime::StringView(reinterpret_cast<const char16_t*>(arg), lstrlenW(arg))));
    }
    LocalFree(wide);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    return main(argc, argv.data());
#pragma GCC diagnostic pop
}
