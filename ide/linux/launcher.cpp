// idelaunch-run [--env-file FILE] PROGRAM [ARGS...]
//
// Starts PROGRAM as the IDE's debugger does: the IDE's profile laid over the
// caller's environment, the debugger-notification level set to 1 before the
// program runs a single instruction, and then no debugger at all.
//
// The launcher stays as the program's parent, as a debugger does: it traces
// the program only up to its exec, writes the byte there and lets it go, then
// passes on the signals sent to it and ends as the program ended. It is the
// caller's only child and the program has none of the launcher's.
//
// It is built without the C library: on the machines we measured, a static
// glibc start-up alone costs as much as the whole start of a small program,
// and the launcher runs before every start from the IDE. Its parts: the
// runtime (system), the program's file (program_file), the environment, the
// trace; what is the processor's own is in arch_x86_64.h and arch_aarch64.h.
// The options, messages, profile and ELF reading are the core's (ide/core/),
// which run.exe shares.
#include "environment.h"
#include "program_file.h"
#include "trace.h"

#include "ide/core/messages.h"
#include "ide/core/options.h"

#include <linux/fcntl.h>

LAUNCH_ARCH_ASSEMBLY

extern "C" [[noreturn]] void LauncherMain(long* stack)
{
    using namespace launch;
    int argc = static_cast<int>(stack[0]);
    char** argv = reinterpret_cast<char**>(stack + 1);
    char** environment = argv + argc + 1;
    Str name = "idelaunch-run";
    if (argc > 0 && argv[0][0]) {
        Str arg0(argv[0]);
        std::size_t slash = arg0.size;
        for (std::size_t i = 0; i < arg0.size; ++i) {
            slash = arg0.data[i] == '/' ? i : slash;
        }
        name = slash == arg0.size ? arg0 : Str(arg0.data + slash + 1);
        SetLauncherName(name);
    }
    const Options<char> options = ParseOptions(argc, argv);
    if (options.usage) {
        Begin() << UsageText << name << UsageArguments;
        Finish(StatusBadUsage);
    }
    const char* envFile = options.envFile;
    const int i = options.program;
    Str shown(argv[i]);
    if (shown.size == 0) {
        Begin() << EmptyProgramShown << ": " << NotFoundText;
        Finish(StatusNotFound);
    }
    // Read and closed first: the program's descriptor is then the only one
    // the launcher adds to the caller's.
    const ProfileText profileText = LoadProfile(envFile ? envFile : DefaultProfile());
    char** programEnvironment = nullptr;
    // A file renamed over the program's path between its inspection and its
    // exec is inspected in turn; the exec stop tells.
    for (int attempt = 0;; ++attempt) {
        const char* path = shown.Find('/') == shown.size ? FindInPath(shown, environment) : argv[i];
        Launch launch{};
        launch.fd = OpenProgram(shown, path, launch.identity);
        launch.path = path;
        launch.argv = argv + i;
        launch.target = Inspect(shown, launch.fd);
        launch.shown = shown;
        launch.lastAttempt = attempt == 2;
        if (!programEnvironment) {
            programEnvironment = ProgramEnvironment(environment, ParseProfile(profileText));
        }
        launch.envp = programEnvironment;
#ifdef IDELAUNCH_TEST_HOOKS
        // Tests only: another file put in the program's place after it was inspected.
        for (char** e = environment; attempt == 0 && *e; ++e) {
            if (Str(*e).StartsWith("IDELAUNCH_TEST_SWAP_IN=")) {
                Sys(__NR_renameat, AT_FDCWD, *e + 23, AT_FDCWD, path);
            }
        }
#endif
        Run(launch);
        Sys(__NR_close, launch.fd);
    }
}
