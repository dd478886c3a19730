// Reports what a program can tell of how it was started, for comparing a
// start through the launcher with a direct one and with gdb's. The first
// argument chooses what it does; see main.
#include "shell/shell.h"

#include <sched.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string CpuList()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return "?";
    }
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            list += (list.empty() ? "" : ",") + std::to_string(cpu);
        }
    }
    return list;
}

const char* mode = "";
char cpusAtStart[4096];

// Runs before any constructor, the shared libraries' included (a thread
// library sizes its pool there), as early as a program's own code can.
void AtStart(int argc, char** argv, char**)
{
    mode = argc > 1 ? argv[1] : "";
    std::snprintf(cpusAtStart, sizeof cpusAtStart, "%s", CpuList().c_str());
    if (std::strcmp(mode, "pin") == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::atoi(cpusAtStart), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
}

__attribute__((section(".preinit_array"), used)) void (*const atStart)(int, char**, char**) = AtStart;

volatile sig_atomic_t received = 0;
void Count(int) { received = received + 1; }

void Sleep(long milliseconds)
{
    timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0) { }
}

std::string StatusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(std::string(name) + ":", 0) == 0) {
            return line.substr(line.find_first_not_of(" \t", std::strlen(name) + 1));
        }
    }
    return "?";
}

}  // namespace

int main(int argc, char* argv[])
{
    std::printf("IsRunFromIde=%d\nPID=%d\n", shell::IsRunFromIde() ? 1 : 0, static_cast<int>(getpid()));
    const std::string how = mode;
    if (how == "cpus" || how == "pin") {
        // Long enough for a launcher that hands the CPU set back late to do it.
        Sleep(5);
        std::printf("CPUS_AT_START=%s\nCPUS_LATER=%s\n", cpusAtStart, CpuList().c_str());
    } else if (how == "count") {
        // count SIGNAL MS: counts SIGNAL until MS after the first, then says how often.
        const int signal = std::atoi(argv[2]);
        struct sigaction action { };
        action.sa_handler = Count;
        sigaction(signal, &action, nullptr);
        // Blocked until waited for: a signal between the test and the wait would be missed by pause().
        sigset_t only, others;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_BLOCK, &only, &others);
        sigdelset(&others, signal);
        std::printf("READY\n");
        std::fflush(stdout);
        while (received == 0) {
            sigsuspend(&others);
        }
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        Sleep(std::atoi(argv[3]));
        std::printf("COUNT=%d\n", static_cast<int>(received));
    } else if (how == "wait") {
        std::printf("READY\n");
        std::fflush(stdout);
        for (;;) {
            pause();
        }
    } else if (how == "read") {
        std::printf("READY\n");
        std::fflush(stdout);
        char line[256] = {};
        std::printf("LINE=%s", std::fgets(line, sizeof line, stdin) ? line : "<none>\n");
    } else if (how == "traceme") {
        // Makes its parent its tracer, as anti-debugging code does, then
        // takes a signal, reaps a child and execs: all as if nobody traced it.
        std::printf("TRACEME=%ld\n", ptrace(PTRACE_TRACEME, 0, nullptr, nullptr));
        signal(SIGUSR1, Count);
        raise(SIGUSR1);
        std::printf("HANDLED=%d\n", static_cast<int>(received));
        pid_t child = fork();
        if (child == 0) {
            _exit(3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::printf("CHILD=%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        std::fflush(stdout);
        execl("/proc/self/exe", argv[0], "exit", "5", static_cast<char*>(nullptr));
        return 9;
    } else if (how == "exit") {
        return std::atoi(argv[2]);
    } else if (how == "abort") {
        std::fflush(stdout);
        std::abort();
    } else if (how == "execfn") {
        const char* execfn = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
        std::printf("EXECFN=%s\nEXECFN_RUNS=%d\n", execfn ? execfn : "<none>",
                    execfn && access(execfn, X_OK) == 0 ? 1 : 0);
    } else if (how == "ids") {
        std::printf("EUID=%d\nSigIgn=%s\n", static_cast<int>(geteuid()), StatusField("SigIgn").c_str());
    }
    std::fflush(stdout);
    return argc > 2 && how == "ids" ? std::atoi(argv[2]) : 0;
}
