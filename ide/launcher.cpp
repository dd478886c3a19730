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
// runtime (launch_system), the executable (launch_elf), the profile
// (profile, launch_environment), the trace (launch_trace); what is the
// processor's own is in launch_arch_x86_64.h and launch_arch_aarch64.h.
#include "launch_contract.h"
#include "launch_environment.h"
#include "launch_trace.h"

#include <linux/fcntl.h>
#include <linux/stat.h>

LAUNCH_ARCH_ASSEMBLY

namespace launch {

namespace {

constexpr int ExecuteOk = 1;
constexpr unsigned SetUserId = 04000;
constexpr unsigned SetGroupId = 02000;

[[noreturn]] void Usage(Str name)
{
    Begin() << "usage: " << name << " [--env-file FILE] PROGRAM [ARGS...]";
    Finish(StatusBadUsage);
}

bool IsDirectory(const struct statx& st) { return (st.stx_mode & 0170000) == 0040000; }
bool IsRegular(const struct statx& st) { return (st.stx_mode & 0170000) == 0100000; }

// The file a shell would run for name: the first executable regular file of
// that name in the caller's PATH (never the profile's). Where there is none
// but a file of that name that cannot be run, that file is refused, as a
// shell refuses it (126, not 127).
const char* FindInPath(Str name, char** environment)
{
    Str dirs = "/usr/local/bin:/usr/bin:/bin";
    for (char** e = environment; *e; ++e) {
        if (Str(*e).StartsWith("PATH=")) {
            dirs = Str(*e + 5);
        }
    }
    const char* unrunnable = nullptr;
    for (std::size_t start = 0;;) {
        std::size_t colon = dirs.Find(':', start);
        Str dir(dirs.data + start, colon - start);
        char* candidate = Join(dir.size ? dir : Str("."), "/", name);
        struct statx st;
        if (!Failed(Sys(__NR_statx, AT_FDCWD, candidate, 0, STATX_TYPE | STATX_MODE, &st)) && !IsDirectory(st)) {
            if (IsRegular(st) && !Failed(Sys(__NR_faccessat, AT_FDCWD, candidate, ExecuteOk, 0))) {
                return candidate;
            }
            unrunnable = unrunnable ? unrunnable : candidate;
        }
        if (colon == dirs.size) {
            break;
        }
        start = colon + 1;
    }
    if (unrunnable) {
        Begin() << name << ": " << NotExecutableText << " (" << unrunnable << ": " << ErrorText(EACCES) << ")";
        Finish(StatusCannotRun);
    }
    Begin() << name << ": " << NotFoundText;
    Finish(StatusNotFound);
}

// Whether exec would drop the file's set-user-ID or set-group-ID privilege
// because the launcher traces it: not where the tracer may keep it
// (CAP_SYS_PTRACE), where it grants nothing new, or where no run would get it.
bool DropsPrivilege(long fd, const struct statx& st)
{
    const bool user = (st.stx_mode & SetUserId) && st.stx_uid != static_cast<unsigned>(Sys(__NR_geteuid));
    const bool group =
        (st.stx_mode & SetGroupId) && (st.stx_mode & 00010) && st.stx_gid != static_cast<unsigned>(Sys(__NR_getegid));
    if (!user && !group) {
        return false;
    }
    struct {
        unsigned version;
        int pid;
    } capHeader{0x20080522 /* _LINUX_CAPABILITY_VERSION_3 */, 0};
    struct {
        unsigned effective, permitted, inheritable;
    } caps[2] = {};
    constexpr unsigned SysPtrace = 19;
    if (!Failed(Sys(__NR_capget, &capHeader, caps)) && (caps[0].effective & (1u << SysPtrace))) {
        return false;
    }
    struct {
        long type, bsize, blocks, bfree, bavail, files, ffree;
        int fsid[2];
        long namelen, frsize, flags, spare[4];
    } fs{};
    constexpr long NoSetId = 2;  // ST_NOSUID
    if (!Failed(Sys(__NR_fstatfs, fd, &fs)) && (fs.flags & NoSetId)) {
        return false;
    }
    return Sys(__NR_prctl, 39 /* PR_GET_NO_NEW_PRIVS */, 0, 0, 0, 0) != 1;
}

// The program, opened once and inspected: what is executed is checked to be
// this same file, whatever happens to its path in between.
long OpenProgram(Str shown, const char* path, FileIdentity& identity)
{
    long fd = Sys(__NR_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    struct statx st;
    long r = Failed(fd) ? fd
                        : Sys(__NR_statx, fd, "", AT_EMPTY_PATH,
                              STATX_TYPE | STATX_MODE | STATX_INO | STATX_UID | STATX_GID, &st);
    if (r == -ENOENT || r == -ENOTDIR) {
        Begin() << shown << ": " << NotFoundText << " (" << ErrorText(r) << ")";
        Finish(StatusNotFound);
    }
    if (Failed(r)) {
        Begin() << shown << ": " << ErrorText(r);
        Finish(StatusCannotRun);
    }
    if (IsDirectory(st)) {
        Begin() << shown << ": " << IsDirectoryText;
        Finish(StatusCannotRun);
    }
    long access = Sys(__NR_faccessat2, fd, "", ExecuteOk, AT_EMPTY_PATH);
    if (access == -ENOSYS || access == -EINVAL) {
        access = Sys(__NR_faccessat, AT_FDCWD, path, ExecuteOk, 0);
    }
    if (!IsRegular(st) || Failed(access)) {
        Begin() << shown << ": " << NotExecutableText;
        Finish(StatusCannotRun);
    }
    identity = FileIdentity{st.stx_dev_major, st.stx_dev_minor, st.stx_ino};
    if (DropsPrivilege(fd, st)) {
        Begin() << "warning: " << shown << " is set-" << (st.stx_mode & SetUserId ? "user" : "group")
                << "-ID; it runs without that privilege, as under any debugger";
        Say();
    }
    return fd;
}

}  // namespace

}  // namespace launch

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
    const char* envFile = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        Str arg(argv[i]);
        if (arg == "--env-file") {
            if (i + 1 >= argc) {
                Usage(name);
            }
            envFile = argv[++i];
        } else if (arg.StartsWith("--env-file=")) {
            envFile = argv[i] + 11;
        } else if (arg == "--") {
            ++i;
            break;
        } else if (arg.size && arg.data[0] == '-') {
            Usage(name);
        } else {
            break;
        }
    }
    if (i >= argc) {
        Usage(name);
    }
    Str shown(argv[i]);
    if (shown.size == 0) {
        Begin() << "'': " << NotFoundText;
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
