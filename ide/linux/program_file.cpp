// Finding, opening and inspecting the program on Linux: PATH as bash reads
// it, the file opened once, and the core's ELF reader over that descriptor.
#include "program_file.h"

#include "ide/core/messages.h"

#include <linux/fcntl.h>
#include <linux/stat.h>

namespace launch {

namespace {

constexpr int ExecuteOk = 1;
constexpr unsigned SetUserId = 04000;
constexpr unsigned SetGroupId = 02000;

bool IsDirectory(const struct statx& st) { return (st.stx_mode & 0170000) == 0040000; }
bool IsRegular(const struct statx& st) { return (st.stx_mode & 0170000) == 0100000; }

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

bool ReadAt(void* context, std::uint64_t offset, void* to, std::uint64_t count)
{
    const long fd = *static_cast<const long*>(context);
    auto* out = static_cast<unsigned char*>(to);
    while (count) {
        long got = Sys(__NR_pread64, fd, out, count, offset);
        if (got == Interrupted) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        out += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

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
        Begin() << SetIdWarningText << shown << SetIdIsText
                << (st.stx_mode & SetUserId ? SetIdUserText : SetIdGroupText) << SetIdDroppedText;
        Say();
    }
    return fd;
}

elf::Target Inspect(Str shown, long fd)
{
    struct statx st;
    long r = Sys(__NR_statx, fd, "", AT_EMPTY_PATH, STATX_SIZE, &st);
    if (Failed(r)) {
        Begin() << shown << ": " << CannotReadText << ": " << ErrorText(r);
        Finish(StatusCannotRun);
    }
    long context = fd;
    const elf::Target target = elf::Inspect(elf::Source{&context, ReadAt, st.stx_size}, Machine, LevelSymbol);
    if (const char* why = ProblemText(target.problem)) {
        Begin() << shown << ": " << why;
        Finish(StatusCannotRun);
    }
    return target;
}

}  // namespace launch
