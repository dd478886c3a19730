// run.exe [--env-file F] PROGRAM [ARGS...]
// Starts PROGRAM as the IDE's debugger does: under this small debugger, with
// the IDE's environment profile on top of the caller's, and the debugger-
// notification level written before the program runs an instruction of its
// own. Serves debug events until the program ends; returns its exit code.
// Its statuses, messages, options and profile format are idelaunch-run's,
// from the core both share (ide/core/); its parts: the runtime (system), the
// program's file (program_file), the environment, the debugging (trace).
#include "environment.h"
#include "program_file.h"
#include "trace.h"

#include "ide/core/messages.h"
#include "ide/core/options.h"

int wmain(int argc, wchar_t* argv[])
{
    using namespace launch;
    const Options<wchar_t> options = ParseOptions(argc, argv);
    if (options.usage)
        return Fail(StatusBadUsage, {}, std::string(UsageText) + "run.exe" + UsageArguments);
    const std::wstring envFile = options.envFile ? options.envFile : ModuleFolder() + L"\\profile.env";
    const std::wstring shown = argv[options.program];
    ProgramFile file;
    if (const int status = OpenProgram(shown, file))
        return status;
    Environment environment = CurrentEnvironment();
    Environment profile;
    if (!ReadProfile(envFile, profile))
        return StatusBadUsage;
    for (auto& [name, value] : profile)
        environment[name] = value;
    std::vector<wchar_t> block = EnvironmentBlock(environment);
    return Debug(file, shown, argv + options.program + 1, argc - options.program - 1, block);
}
