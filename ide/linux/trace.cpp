// The launcher's part after inspection: the program started as its child in
// a process group of its own, traced up to its exec to set the byte, then
// let go and waited for.
//
// As under gdb, the program has its own process group, and the terminal
// while the launcher had it: a signal sent to the launcher's group reaches
// the launcher alone, which passes it on once; one sent to the program or
// its group, and the terminal's own (Ctrl+C, Ctrl+Z, a hangup), reach the
// program alone. In one group, a signal sent to the group would reach the
// program twice, and nothing tells the launcher which of its signals were.
#include "trace.h"

#include "ide/core/messages.h"

#include <linux/auxvec.h>
#include <linux/fcntl.h>
#include <linux/ptrace.h>
#include <linux/resource.h>
#include <linux/sched.h>
#include <linux/signal.h>
#include <linux/stat.h>
#include <linux/uio.h>
#include <linux/wait.h>

namespace launch {

namespace {

constexpr long SigBlock = 0;
constexpr long SigUnblock = 1;
constexpr long SigSetMask = 2;
constexpr int SiKernel = 0x80;
constexpr int SiUser = 0;
constexpr long GetForeground = 0x540F;  // TIOCGPGRP
constexpr long SetForeground = 0x5410;  // TIOCSPGRP
constexpr long ParentDeathSignal = 1;  // PR_SET_PDEATHSIG
constexpr unsigned long Ignore = 1;  // SIG_IGN
constexpr unsigned long NoChildWait = 2;  // SA_NOCLDWAIT

struct KernelAction {
    unsigned long handler, flags, restorer, mask;
};

struct SignalInfo {
    int signo, error, code, pad;
    int pid, uid, status;
    int rest[25];
};

// What the child task needs; shared with it until it execs.
struct Start {
    const Launch* launch;
    std::uint64_t callerMask;
    long handOver;  // the terminal to give the program's group, or -1
    bool byPath;
    volatile int go;  // 0 waiting, 1 exec, -1 give up
    volatile long execError;
};

constinit volatile long launcherPid = 0;
constinit volatile long launcherGroup = 0;
constinit volatile long programPid = 0;
constinit volatile long terminal = -1;  // the controlling terminal, if the launcher has one
constinit volatile int continues = 0;
constinit volatile int mirroring = 0;

long Foreground()
{
    int group = 0;
    long r = Sys(__NR_ioctl, terminal, GetForeground, &group);
    return Failed(r) ? r : group;
}

// Called with SIGTTOU blocked, so that a background launcher may too.
void GiveTerminal(long from, long to)
{
    if (terminal >= 0 && Foreground() == from) {
        int group = static_cast<int>(to);
        Sys(__NR_ioctl, terminal, SetForeground, &group);
    }
}

// The controlling terminal among the standard descriptors, and whether the
// launcher is in its foreground; no descriptor of its own (ulimit -n).
bool FindTerminal()
{
    for (long fd = Stdin; fd <= Stderr; ++fd) {
        int group = 0;
        if (!Failed(Sys(__NR_ioctl, fd, GetForeground, &group))) {
            terminal = fd;
            return group == launcherGroup;
        }
    }
    return false;
}

// Whether /proc is there and this PID namespace's, to tell which file an
// exec started.
bool ProcIsOurs()
{
    char self[24];
    long n = Sys(__NR_readlinkat, AT_FDCWD, "/proc/self", self, sizeof self);
    long pid = 0;
    for (long i = 0; i > -1 && i < n; ++i) {
        pid = self[i] >= '0' && self[i] <= '9' ? pid * 10 + (self[i] - '0') : -1;
    }
    return n > 0 && pid == launcherPid;
}

char* ProcPath(long pid, Str leaf)
{
    Message digits;
    digits.Number(pid);
    return Join("/proc/", digits.Text(), leaf);
}

bool Started(long pid, const FileIdentity& identity)
{
    struct statx st;
    return !Failed(Sys(__NR_statx, AT_FDCWD, ProcPath(pid, "/exe"), 0, STATX_INO, &st)) &&
           st.stx_dev_major == identity.devMajor && st.stx_dev_minor == identity.devMinor &&
           st.stx_ino == identity.inode;
}

// Signals that reached the launcher's group before the program left it: the
// launcher has its own copy of each, which it passes on.
void DropPending()
{
    std::uint64_t pending = 0;
    struct {
        long seconds, nanoseconds;
    } now{0, 0};
    for (int left = 64; left-- && !Failed(Sys(__NR_rt_sigpending, &pending, 8)) && pending;) {
        Sys(__NR_rt_sigtimedwait, &pending, 0, &now, 8);
    }
}

int StartProgram(void* arg)
{
    Start& start = *static_cast<Start*>(arg);
    while (start.go == 0) {
        Sys(__NR_futex, &start.go, 0 /* FUTEX_WAIT */, 0, 0);
    }
    if (start.go < 0) {
        return StatusCannotRun;
    }
    Sys(__NR_setpgid, 0, 0);
    DropPending();
    if (start.handOver >= 0) {
        int self = static_cast<int>(Sys(__NR_getpid));
        Sys(__NR_ioctl, start.handOver, SetForeground, &self);
    }
    // Ends with the launcher, as a debugger's program ends with its debugger.
    Sys(__NR_prctl, ParentDeathSignal, SigKill, 0, 0, 0);
    Sys(__NR_rt_sigprocmask, SigSetMask, &start.callerMask, 0, 8);
    const Launch& launch = *start.launch;
    start.execError = start.byPath ? Sys(__NR_execve, launch.path, launch.argv, launch.envp)
                                   : Sys(__NR_execveat, launch.fd, "", launch.argv, launch.envp, AT_EMPTY_PATH);
    return StatusCannotRun;
}

void Go(Start& start, int value)
{
    start.go = value;
    Sys(__NR_futex, &start.go, 1 /* FUTEX_WAKE */, 1);
}

// wait4's status for the child; waitid where wait4 is refused (a seccomp filter).
long WaitFor(long pid, int& status, int options)
{
    long r;
    do {
        r = Sys(__NR_wait4, pid, &status, options, 0);
    } while (r == Interrupted);
    if (r != -EPERM && r != -ENOSYS && r != -EACCES) {
        return r;
    }
    struct Info {
        int signo, error, code, pad;
        int pid, uid, status;
        int rest[25];
    } info{};
    int which = (options & (WUNTRACED | WCONTINUED)) ? (WEXITED | WSTOPPED | WCONTINUED) : WEXITED;
    if (options & __WALL) {
        which |= WSTOPPED;  // ptrace stops
    }
    do {
        r = Sys(__NR_waitid, 1 /* P_PID */, pid, &info, which | (options & (WNOHANG | __WALL)), 0);
    } while (r == Interrupted);
    if (Failed(r)) {
        return r;
    }
    if (info.pid == 0) {
        return 0;
    }
    switch (info.code) {
    case 1 /* CLD_EXITED */:
        status = (info.status & 0xff) << 8;
        break;
    case 2 /* CLD_KILLED */:
        status = info.status & 0x7f;
        break;
    case 3 /* CLD_DUMPED */:
        status = (info.status & 0x7f) | 0x80;
        break;
    case 6 /* CLD_CONTINUED */:
        status = 0xffff;
        break;
    default:
        status = (info.status << 8) | 0x7f;
        break;  // stopped or trapped, with any ptrace event
    }
    return info.pid;
}

// Words of a stopped program's memory, a page at a time; word by word
// through ptrace where reading another process's memory is refused.
class RemoteWords {
public:
    explicit RemoteWords(long pid) : pid_(pid) { }
    bool Read(std::uint64_t address, std::uint64_t& word)
    {
        const std::uint64_t page = address & ~std::uint64_t(sizeof words_ - 1);
        if (page != page_) {
            struct iovec local {
                words_, sizeof words_
            };
            struct iovec remote {
                reinterpret_cast<void*>(page), sizeof words_
            };
            page_ = Sys(__NR_process_vm_readv, pid_, &local, 1, &remote, 1, 0) == long(sizeof words_) ? page : 1;
        }
        if (page_ == page) {
            word = words_[(address - page) / 8];
            return true;
        }
        return !Failed(Sys(__NR_ptrace, PTRACE_PEEKDATA, pid_, address, &word));
    }

private:
    long pid_;
    std::uint64_t page_ = 1;
    std::uint64_t words_[512];
};

long WriteByte(long pid, std::uint64_t address, unsigned char value)
{
    struct iovec local {
        &value, 1
    };
    struct iovec remote {
        reinterpret_cast<void*>(address), 1
    };
    long r = Sys(__NR_process_vm_writev, pid, &local, 1, &remote, 1, 0);
    if (r == 1) {
        return 0;
    }
    const std::uint64_t aligned = address & ~std::uint64_t(7);
    std::uint64_t word = 0;
    long peeked = Sys(__NR_ptrace, PTRACE_PEEKDATA, pid, aligned, &word);
    if (Failed(peeked)) {
        return Failed(r) ? r : peeked;
    }
    const int shift = static_cast<int>(address - aligned) * 8;
    word = (word & ~(std::uint64_t(0xff) << shift)) | (std::uint64_t(value) << shift);
    long poked = Sys(__NR_ptrace, PTRACE_POKEDATA, pid, aligned, word);
    return Failed(poked) ? poked : 0;
}

// Where the kernel put the new image's entry, from the auxiliary vector on
// the stopped program's stack: after argc, the arguments and the environment,
// each list ended by 0. (Not from /proc, which may be missing or another
// PID namespace's.)
std::uint64_t EntryOf(long pid)
{
    RemoteWords memory(pid);
    std::uint64_t at = 0, word = 0;
    if (!StackPointerOf(pid, at) || (at & 7) || !memory.Read(at, word) || word > (1 << 24)) {
        return 0;
    }
    at += (word + 2) * 8;
    for (int left = 1 << 24; left && memory.Read(at, word) && word; --left) {
        at += 8;
    }
    for (int pairs = 0; pairs < 256; ++pairs) {
        std::uint64_t type = 0, value = 0;
        at += 8;
        if (!memory.Read(at, type) || !memory.Read(at + 8, value) || type == AT_NULL) {
            return 0;
        }
        if (type == AT_ENTRY) {
            return value;
        }
        at += 8;
    }
    return 0;
}

[[noreturn]] void EndAs(int status);

// Ends the traced program before it runs an instruction, and takes back the
// terminal it was given.
void EndUnstarted(long pid)
{
    Sys(__NR_kill, pid, SigKill);
    int status = 0;
    WaitFor(pid, status, __WALL);
    GiveTerminal(pid, launcherGroup);
}

// Ends the traced program before it runs, and says why: never the status of
// a kill, which would look like the program's own end.
[[noreturn]] void AbandonProgram(long pid, Str shown, const char* why, long error)
{
    EndUnstarted(pid);
    Begin() << shown << ": " << why << LevelSymbol << ": " << ErrorText(error) << NotStartedText;
    Finish(StatusCannotRun);
}

bool IsStopSignal(int signal)
{
    return signal == SigStop || signal == SigTstp || signal == SigTtin || signal == SigTtou;
}

void SetAction(int signal, const KernelAction& action) { Sys(__NR_rt_sigaction, signal, &action, 0, 8); }

void SetDefaultAction(int signal) { SetAction(signal, KernelAction{}); }

void Forward(int signal, void* info, void*);

// Handlers that pass signals on, set while they still wait blocked.
void CatchSignals()
{
    for (int signal = 1; signal <= 64; ++signal) {
        if (signal != SigKill && signal != SigStop && signal != SigChld) {
            Catch(signal, Forward);
        }
    }
}

// Follows the program to its exec, sets the byte and lets it go; false if
// the exec started another file than the one inspected. Signals on the way
// are the program's and passed on.
bool TraceToExec(const Launch& launch, long pid, const Start& start)
{
    for (;;) {
        int status = 0;
        long r = WaitFor(pid, status, __WALL);
        if (Failed(r)) {
            AbandonProgram(pid, launch.shown, LostBeforeSettingText, r);
        }
        if ((status & 0x7f) != 0x7f) {  // ended before its exec
            if (start.execError) {
                GiveTerminal(pid, launcherGroup);
                Begin() << launch.shown << ": " << ErrorText(start.execError);
                Finish(start.execError == -ENOENT ? StatusNotFound : StatusCannotRun);
            }
            EndAs(status);
        }
        const int signal = (status >> 8) & 0xff;
        const int event = (status >> 16) & 0xff;
        if (event == PTRACE_EVENT_EXEC) {
            if (start.byPath && !Started(pid, launch.identity)) {
                EndUnstarted(pid);
                if (launch.lastAttempt) {
                    Begin() << launch.shown << ": " << ReplacedText << NotStartedText;
                    Finish(StatusCannotRun);
                }
                return false;
            }
            std::uint64_t base = 0;
            if (launch.target.positionIndependent) {
                const std::uint64_t entry = EntryOf(pid);
                if (entry == 0) {
                    AbandonProgram(pid, launch.shown, CannotFindLoadText, EIO);
                }
                base = entry - launch.target.entry;
            }
            r = WriteByte(pid, base + launch.target.levelAddress, 1);
            if (Failed(r)) {
                AbandonProgram(pid, launch.shown, CannotSetBeforeText, r);
            }
            CatchSignals();
            r = Sys(__NR_ptrace, PTRACE_DETACH, pid, 0, 0);
            if (Failed(r)) {
                AbandonProgram(pid, launch.shown, CannotLetGoText, r);
            }
            return true;
        }
        // Before its exec the program is still the launcher's to hold: a
        // job-control stop meant for it stopped the launcher too, which
        // serves nothing until continued, so the program is not stopped
        // itself (a SIGCONT could pass it by while it was held and leave it
        // stopped for good).
        if (event == PTRACE_EVENT_STOP || (event == 0 && IsStopSignal(signal))) {
            r = Sys(__NR_ptrace, PTRACE_CONT, pid, 0, 0);
        } else {
            r = Sys(__NR_ptrace, PTRACE_CONT, pid, 0, event ? 0 : signal);
        }
        if (Failed(r) && r != -ESRCH) {
            AbandonProgram(pid, launch.shown, CannotGoOnText, r);
        }
    }
}

// Reads a small file of /proc whole; 0 bytes where it cannot.
long ReadSmall(const char* path, char* to, long size)
{
    long fd = Sys(__NR_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (Failed(fd)) {
        return 0;
    }
    long n = Sys(__NR_read, fd, to, size);
    Sys(__NR_close, fd);
    return Failed(n) ? 0 : n;
}

bool WriteSmall(const char* path, Str text)
{
    long fd = Sys(__NR_openat, AT_FDCWD, path, O_WRONLY | O_CLOEXEC);
    if (Failed(fd)) {
        return false;
    }
    long n = Sys(__NR_write, fd, text.data, text.size);
    Sys(__NR_close, fd);
    return n == long(text.size);
}

// The core flag of a wait status is the kernel's, set only when a dump was
// written. So that the caller sees the program's "(core dumped)", the
// launcher dumps its own few pages where nobody will find them: a file
// system of its own, in a mount namespace that ends with it. Never beside
// the program's core, which it would replace; not where a dump is handed to
// a program (a core pattern starting with "|"), which would report a crash.
// False where that cannot be done.
bool DumpAside()
{
    char pattern[512];
    long n = ReadSmall("/proc/sys/kernel/core_pattern", pattern, sizeof pattern - 1);
    while (n > 0 && (pattern[n - 1] == '\n' || pattern[n - 1] == '\0')) {
        --n;
    }
    if (n <= 0 || pattern[0] == '|') {
        return false;
    }
    // The folder the pattern names, or for a bare name one that exists to be cd'd to.
    long slash = -1;
    for (long i = 0; i < n; ++i) {
        slash = pattern[i] == '/' ? i : slash;
    }
    for (long i = 0; i < slash; ++i) {
        if (pattern[i] == '%') {
            return false;
        }
    }
    if (slash > 0 && pattern[0] != '/') {
        return false;
    }
    const char* folder = slash > 0 ? Join(Str(pattern, slash), "") : slash == 0 ? "/" : "/proc";
    const long uid = Sys(__NR_geteuid), gid = Sys(__NR_getegid);
    WriteSmall("/proc/self/coredump_filter", "0");
    if (Failed(Sys(__NR_unshare, CLONE_NEWUSER | CLONE_NEWNS))) {
        return false;
    }
    Message map;
    map.Number(uid) << " ";
    map.Number(uid) << " 1";
    Message groups;
    groups.Number(gid) << " ";
    groups.Number(gid) << " 1";
    if (!WriteSmall("/proc/self/setgroups", "deny") || !WriteSmall("/proc/self/uid_map", map.Text()) ||
        !WriteSmall("/proc/self/gid_map", groups.Text()) ||
        Failed(Sys(__NR_mount, "none", folder, "tmpfs", 0, "size=16m")) || Failed(Sys(__NR_chdir, folder))) {
        return false;
    }
    struct rlimit core { };
    Sys(__NR_prlimit64, 0, RLIMIT_CORE, 0, &core);
    core.rlim_cur = core.rlim_max;
    return !Failed(Sys(__NR_prlimit64, 0, RLIMIT_CORE, &core, 0));
}

// The same end as the program's: its exit status, or its signal, with the
// core flag where the program dumped one; the terminal back to the
// launcher's group if the program had it.
[[noreturn]] void EndAs(int status)
{
    GiveTerminal(programPid, launcherGroup);
    const int signal = status & 0x7f;
    if (signal == 0) {
        ExitNow((status >> 8) & 0xff);
    }
    if (!(status & 0x80) || !DumpAside()) {
        struct rlimit none {
            0, 0
        };
        Sys(__NR_prlimit64, 0, RLIMIT_CORE, 0, &none);
        none.rlim_cur = 0;
        Sys(__NR_prlimit64, 0, RLIMIT_CORE, &none, 0);
    }
    SetDefaultAction(signal);
    std::uint64_t only = std::uint64_t(1) << (signal - 1);
    Sys(__NR_kill, Sys(__NR_getpid), signal);
    Sys(__NR_rt_sigprocmask, SigUnblock, &only, 0, 8);
    ExitNow(128 + signal);
}

// Signals sent to the launcher go to the program, once: not those the
// kernel sends (the terminal's reach the program's group themselves, unless
// the terminal was the launcher's that moment), nor those the program's own
// group sends its parent.
void Forward(int signal, void* info, void*)
{
    const SignalInfo& sent = *static_cast<const SignalInfo*>(info);
    if (sent.code > 0) {
        if (sent.code != SiKernel) {
            SetDefaultAction(signal);  // a fault of the launcher's own ends it
        } else if (terminal >= 0 && Foreground() == launcherGroup) {
            // The terminal's, while its foreground was the launcher's group
            // (between a shell's fg and the hand-over): the program's missed it.
            Sys(__NR_kill, -programPid, signal);
        }
        return;
    }
    if (sent.code == SiUser || sent.code == -1 /* SI_QUEUE */ || sent.code == -6 /* SI_TKILL */) {
        const long sender = sent.pid;
        if (sender == launcherPid || sender == programPid || (sender > 0 && Sys(__NR_getpgid, sender) == programPid)) {
            return;
        }
    }
    if (signal == SigCont) {
        continues = continues + 1;
        if (mirroring) {
            return;
        }
    }
    Sys(__NR_kill, programPid, signal);
}

// The program stopped by the terminal (Ctrl+Z, or reading it from the
// background): the launcher stops too, so that the caller's shell sees the
// job stopped, and takes the terminal back as a shell does. When the job is
// continued, the program's group is, with the terminal if the launcher has
// it. A stop sent by anyone else is the program's alone, so that a continue
// sent to the program alone can never leave the launcher stopped.
void MirrorStop(int signal)
{
    std::uint64_t all = ~std::uint64_t(0), only = std::uint64_t(1) << (signal - 1);
    std::uint64_t cont = std::uint64_t(1) << (SigCont - 1);
    Sys(__NR_rt_sigprocmask, SigBlock, &all, 0, 8);
    GiveTerminal(programPid, launcherGroup);
    KernelAction own{};
    Sys(__NR_rt_sigaction, signal, 0, &own, 8);
    mirroring = 1;
    SetDefaultAction(signal);
    Sys(__NR_kill, launcherPid, signal);
    Sys(__NR_rt_sigprocmask, SigUnblock, &only, 0, 8);
    Sys(__NR_rt_sigprocmask, SigBlock, &only, 0, 8);
    SetAction(signal, own);
    struct {
        long seconds, nanoseconds;
    } now{0, 0};
    Sys(__NR_rt_sigtimedwait, &cont, 0, &now, 8);  // the job's continue, given on below
    mirroring = 0;
    GiveTerminal(launcherGroup, programPid);
    if (Failed(Sys(__NR_kill, -programPid, SigCont))) {
        Sys(__NR_kill, programPid, SigCont);  // it left the group it was started in
    }
    Sys(__NR_rt_sigprocmask, SigUnblock, &all, 0, 8);
}

// A program that made its parent its tracer (PTRACE_TRACEME) is let go at
// its first stop, with what stopped it, as a parent that does not debug it
// would: its signals are its own, an exec's trap is nobody's.
void LetGoOfTracee(long pid, int signal, long traced, const SignalInfo& info)
{
    int deliver = signal;
    if (traced == -EINVAL) {
        deliver = 0;  // a group-stop, which it stays in
    } else if (signal == SigTrap && info.code == SiUser && info.pid == pid) {
        deliver = 0;
    }
    Sys(__NR_ptrace, PTRACE_DETACH, pid, 0, deliver);
}

// Waits in wait4 itself, so that the program's end wakes the launcher where
// the program ran (a wake-up through a signal would pick an idle CPU).
[[noreturn]] void ServeProgram(long pid)
{
    std::uint64_t all = ~std::uint64_t(0);
    Sys(__NR_rt_sigprocmask, SigUnblock, &all, 0, 8);
    for (;;) {
        int status = 0;
        const int seen = continues;
        long r = WaitFor(pid, status, WUNTRACED | WCONTINUED);
        if (Failed(r)) {
            Begin() << CannotWaitText << ErrorText(r);
            Finish(StatusCannotRun);
        }
        if ((status & 0xff) == 0x7f) {
            const int signal = (status >> 8) & 0xff;
            SignalInfo info{};
            const long traced = Sys(__NR_ptrace, PTRACE_GETSIGINFO, pid, 0, &info);
            if (traced != -ESRCH) {
                LetGoOfTracee(pid, signal, traced, info);
            } else if (terminal >= 0 && signal != SigStop && IsStopSignal(signal) && continues == seen) {
                MirrorStop(signal);
            }
        } else if (status != 0xffff) {
            Sys(__NR_rt_sigprocmask, SigBlock, &all, 0, 8);
            EndAs(status);
        }
    }
}

alignas(16) unsigned char childStack[16384];

}  // namespace

void Run(const Launch& launch)
{
    // Every signal waits while the program starts; after, each is passed on.
    std::uint64_t all = ~std::uint64_t(0);
    Start start{&launch, 0, -1, false, 0, 0};
    Sys(__NR_rt_sigprocmask, SigBlock, &all, &start.callerMask, 8);
    launcherPid = Sys(__NR_getpid);
    launcherGroup = Sys(__NR_getpgid, 0);
    if (FindTerminal()) {
        start.handOver = terminal;
    }
    start.byPath = ProcIsOurs();
    // A caller that ignores SIGCHLD leaves it ignored for the program; the
    // launcher itself must see the program end.
    KernelAction childAction{};
    Sys(__NR_rt_sigaction, SigChld, 0, &childAction, 8);
    long pid = StartTask(CLONE_VM | SigChld, childStack + sizeof childStack, StartProgram, &start);
    if (Failed(pid)) {
        Begin() << CannotStartText << launch.shown << ": " << ErrorText(pid);
        Finish(StatusCannotRun);
    }
    programPid = pid;
    const bool reaped = childAction.handler == Ignore || (childAction.flags & NoChildWait);
    if (reaped) {
        SetDefaultAction(SigChld);
    }
    long r = Sys(__NR_ptrace, PTRACE_SEIZE, pid, 0, PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    if (Failed(r)) {
        Go(start, -1);
        int status;
        WaitFor(pid, status, __WALL);
        Begin() << CannotTraceText << launch.shown << ToSetLevelText << ErrorText(r) << TraceAllowedText;
        Finish(StatusCannotRun);
    }
    Go(start, 1);
    if (!TraceToExec(launch, pid, start)) {
        if (reaped) {
            SetAction(SigChld, childAction);
        }
        Sys(__NR_rt_sigprocmask, SigSetMask, &start.callerMask, 0, 8);
        return;
    }
    Sys(__NR_close, launch.fd);
    ServeProgram(pid);
}

}  // namespace launch
