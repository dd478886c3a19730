// The launcher's part after inspection: the program started as its child,
// traced up to its exec to set the byte, then let go and waited for.
#include "launch_trace.h"

#include "launch_contract.h"

#include <linux/auxvec.h>
#include <linux/fcntl.h>
#include <linux/ptrace.h>
#include <linux/resource.h>
#include <linux/sched.h>
#include <linux/signal.h>
#include <linux/uio.h>
#include <linux/wait.h>

namespace launch {

namespace {

constexpr long SigBlock = 0;
constexpr long SigUnblock = 1;
constexpr long SigSetMask = 2;
constexpr int SiKernel = 0x80;

// What the child task needs; shared with it until it execs.
struct Start {
    const Launch* launch;
    std::uint64_t callerMask;
    std::uint64_t affinity[16];
    long affinitySize;
    volatile int go;  // 0 waiting, 1 exec, -1 give up
    volatile long execError;
};

int StartProgram(void* arg)
{
    Start& start = *static_cast<Start*>(arg);
    while (start.go == 0) {
        Sys(__NR_futex, &start.go, 0 /* FUTEX_WAIT */, 0, 0);
    }
    if (start.go < 0) {
        return StatusCannotRun;
    }
    Sys(__NR_rt_sigprocmask, SigSetMask, &start.callerMask, 0, 8);
    const Launch& launch = *start.launch;
    start.execError = Sys(__NR_execveat, launch.fd, "", launch.argv, launch.envp, AT_EMPTY_PATH);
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
    case 1 /* CLD_EXITED */: status = (info.status & 0xff) << 8; break;
    case 2 /* CLD_KILLED */: status = info.status & 0x7f; break;
    case 3 /* CLD_DUMPED */: status = (info.status & 0x7f) | 0x80; break;
    case 6 /* CLD_CONTINUED */: status = 0xffff; break;
    default: status = (info.status << 8) | 0x7f; break;  // stopped or trapped, with any ptrace event
    }
    return info.pid;
}

// Words of a stopped program's memory, a page at a time; word by word
// through ptrace where reading another process's memory is refused.
class RemoteWords {
public:
    explicit RemoteWords(long pid) : pid_(pid) {}
    bool Read(std::uint64_t address, std::uint64_t& word)
    {
        const std::uint64_t page = address & ~std::uint64_t(sizeof words_ - 1);
        if (page != page_) {
            struct iovec local{words_, sizeof words_};
            struct iovec remote{reinterpret_cast<void*>(page), sizeof words_};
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
    struct iovec local{&value, 1};
    struct iovec remote{reinterpret_cast<void*>(address), 1};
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

// Ends the traced program before it runs, and says why: never the status of
// a kill, which would look like the program's own end.
[[noreturn]] void AbandonProgram(long pid, Str shown, const char* why, long error)
{
    Sys(__NR_kill, pid, SigKill);
    int status = 0;
    WaitFor(pid, status, __WALL);
    Begin() << shown << ": " << why << LevelSymbol << ": " << ErrorText(error) << "; the program was not started";
    Finish(StatusCannotRun);
}

bool IsStopSignal(int signal)
{
    return signal == SigStop || signal == SigTstp || signal == SigTtin || signal == SigTtou;
}

constinit volatile long programPid = 0;
constinit volatile int continues = 0;

void Forward(int signal, void* info, void*);

// Handlers that pass signals on, set while they still wait blocked.
void CatchSignals(long pid)
{
    programPid = pid;
    for (int signal = 1; signal <= 64; ++signal) {
        if (signal != SigKill && signal != SigStop && signal != SigChld) {
            Catch(signal, Forward);
        }
    }
}

// Follows the program to its exec, sets the byte and lets it go. Signals on
// the way are the program's and passed on.
void TraceToExec(const Launch& launch, long pid, const Start& start)
{
    for (;;) {
        int status = 0;
        long r = WaitFor(pid, status, __WALL);
        if (Failed(r)) {
            AbandonProgram(pid, launch.shown, "lost the program before setting ", r);
        }
        if ((status & 0x7f) != 0x7f) {  // ended before its exec
            if (start.execError) {
                Begin() << launch.shown << ": " << ErrorText(start.execError);
                Finish(start.execError == -ENOENT ? StatusNotFound : StatusCannotRun);
            }
            EndAs(status);
        }
        const int signal = (status >> 8) & 0xff;
        const int event = (status >> 16) & 0xff;
        if (event == PTRACE_EVENT_EXEC) {
            std::uint64_t base = 0;
            if (launch.target.positionIndependent) {
                const std::uint64_t entry = EntryOf(pid);
                if (entry == 0) {
                    AbandonProgram(pid, launch.shown, "cannot find where it was loaded to set ", EIO);
                }
                base = entry - launch.target.entry;
            }
            r = WriteByte(pid, base + launch.target.levelAddress, 1);
            if (Failed(r)) {
                AbandonProgram(pid, launch.shown, "cannot set ", r);
            }
            CatchSignals(pid);
            // Still on the launcher's CPU when let go: woken there, not on an
            // idle, cold one. Then the caller's affinity, as it gets going.
            r = Sys(__NR_ptrace, PTRACE_DETACH, pid, 0, 0);
            if (Failed(r)) {
                AbandonProgram(pid, launch.shown, "cannot let go after setting ", r);
            }
            if (start.affinitySize > 0) {
                Sys(__NR_sched_setaffinity, pid, start.affinitySize, start.affinity);
                Sys(__NR_sched_setaffinity, 0, start.affinitySize, start.affinity);
            }
            return;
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
            AbandonProgram(pid, launch.shown, "cannot go on with the program to set ", r);
        }
    }
}

void SetDefaultAction(int signal)
{
    struct {
        unsigned long handler, flags, restorer, mask;
    } action{};  // SIG_DFL
    Sys(__NR_rt_sigaction, signal, &action, 0, 8);
}

// The same end as the program's: its exit status, or its signal (without a
// core of the launcher's own).
[[noreturn]] void EndAs(int status)
{
    const int signal = status & 0x7f;
    if (signal == 0) {
        ExitNow((status >> 8) & 0xff);
    }
    struct rlimit none{0, 0};
    Sys(__NR_prlimit64, 0, RLIMIT_CORE, &none, 0);
    SetDefaultAction(signal);
    std::uint64_t only = std::uint64_t(1) << (signal - 1);
    Sys(__NR_kill, Sys(__NR_getpid), signal);
    Sys(__NR_rt_sigprocmask, SigUnblock, &only, 0, 8);
    ExitNow(128 + signal);
}

// Signals sent to the launcher go to the program; the terminal's (Ctrl+C,
// Ctrl+Z, a hangup, a resize) reached the program's process group itself.
void Forward(int signal, void* info, void*)
{
    const int code = static_cast<const int*>(info)[2];
    if (signal == SigCont) {
        continues = continues + 1;
    }
    if (code != SiKernel || signal == SigCont) {
        Sys(__NR_kill, programPid, signal);
    }
}

// Stops the launcher as the program stopped, so that the caller's shell sees
// the job stopped; it goes on when continued. (A SIGCONT to the whole group
// that comes between the program's stop and this one is noticed in the
// caller: the launcher does not stop then.)
void StopAs(int signal)
{
    if (signal != SigStop) {
        SetDefaultAction(signal);
    }
    Sys(__NR_kill, Sys(__NR_getpid), signal);
    if (signal != SigStop) {
        Catch(signal, Forward);
    }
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
            Begin() << "cannot wait for the program: " << ErrorText(r);
            Finish(StatusCannotRun);
        }
        if ((status & 0xff) == 0x7f) {
            if (continues == seen) {
                StopAs((status >> 8) & 0xff);
            }
        } else if (status != 0xffff) {
            Sys(__NR_rt_sigprocmask, SigBlock, &all, 0, 8);
            EndAs(status);
        }
    }
}

alignas(16) unsigned char childStack[16384];

// Launcher and program on this CPU until the program is let go, then the
// caller's affinity for both: the program starts on the CPU that is warm and
// running, rather than on an idle one the scheduler would wake for it (about
// 1 ms more for a Qt program's start, measured), and each hand-over between
// the two is a local switch. (A program that asks for its affinity in its
// very first moments could see this one CPU.)
void PinToThisCpu(Start& start)
{
    static std::uint64_t here[16];
    unsigned cpu = 0;
    start.affinitySize = Sys(__NR_sched_getaffinity, 0, sizeof start.affinity, start.affinity);
    if (Failed(start.affinitySize) || Failed(Sys(__NR_getcpu, &cpu, 0, 0)) || cpu >= sizeof here * 8) {
        start.affinitySize = 0;
        return;
    }
    here[cpu / 64] = std::uint64_t(1) << (cpu % 64);
    if (Failed(Sys(__NR_sched_setaffinity, 0, sizeof here, here))) {
        start.affinitySize = 0;
    }
}

}  // namespace

void Run(const Launch& launch)
{
    // Every signal waits while the program starts; after, each is passed on.
    std::uint64_t all = ~std::uint64_t(0);
    Start start{&launch, 0, {}, 0, 0, 0};
    Sys(__NR_rt_sigprocmask, SigBlock, &all, &start.callerMask, 8);
    PinToThisCpu(start);
    long pid = StartTask(CLONE_VM | SigChld, childStack + sizeof childStack, StartProgram, &start);
    if (Failed(pid)) {
        Begin() << "cannot start " << launch.shown << ": " << ErrorText(pid);
        Finish(StatusCannotRun);
    }
    long r = Sys(__NR_ptrace, PTRACE_SEIZE, pid, 0, PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    if (Failed(r)) {
        Go(start, -1);
        int status;
        WaitFor(pid, status, __WALL);
        Begin() << "cannot trace " << launch.shown << " to set " << LevelSymbol << ": " << ErrorText(r)
                << " (is ptrace allowed here, and is this launcher itself not being traced?)";
        Finish(StatusCannotRun);
    }
    Go(start, 1);
    TraceToExec(launch, pid, start);
    Sys(__NR_close, launch.fd);
    ServeProgram(pid);
}

}  // namespace launch
