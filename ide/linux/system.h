// The Linux launcher's own small runtime, in place of the C library: system
// calls, text, memory, and the one message it writes when it fails.
#pragma once

#include <asm/unistd.h>
#include <linux/errno.h>

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include "arch_x86_64.h"
#elif defined(__aarch64__)
#include "arch_aarch64.h"
#else
#error "the launcher knows the system calls of x86-64 and aarch64 only; add an arch_*.h for this processor"
#endif

// Where a signal handler returns to: rt_sigreturn.
extern "C" void SignalReturn();

// Runs fn(arg) on its own stack in a new task made by clone(flags), then
// ends that task with fn's result. Returns the task's id, or -errno.
extern "C" long StartTask(unsigned long flags, void* stackTop, int (*fn)(void*), void* arg);

namespace launch {

// Sets handler for signal, SA_SIGINFO and SA_RESTART, unless the caller left
// it ignored; returns false then, or on failure. The kernel's own sigaction
// layout, the same on both processors.
inline bool Catch(int signal, void (*handler)(int, void*, void*))
{
    struct {
        unsigned long handler, flags, restorer, mask;
    } action{}, old{};
    if (SystemCall(__NR_rt_sigaction, signal, 0, reinterpret_cast<long>(&old), 8, 0, 0) != 0 ||
        old.handler == 1 /* SIG_IGN */) {
        return false;
    }
    action.handler = reinterpret_cast<unsigned long>(handler);
    action.flags = 0x4 /* SA_SIGINFO */ | 0x10000000 /* SA_RESTART */ | 0x04000000 /* SA_RESTORER */;
    action.restorer = reinterpret_cast<unsigned long>(&SignalReturn);
    action.mask = ~0ul;
    return SystemCall(__NR_rt_sigaction, signal, reinterpret_cast<long>(&action), 0, 8, 0, 0) == 0;
}

template <class... T>
long Sys(long number, T... args)
{
    static_assert(sizeof...(T) <= 6);
    long values[6] = {(long)args...};
    return SystemCall(number, values[0], values[1], values[2], values[3], values[4], values[5]);
}

inline bool Failed(long result) { return result < 0 && result > -4096; }

[[noreturn]] void ExitNow(int status);

constexpr int Stdin = 0;
constexpr int Stdout = 1;
constexpr int Stderr = 2;
constexpr int SigTrap = 5;
constexpr int SigKill = 9;
constexpr int SigChld = 17;
constexpr int SigCont = 18;
constexpr int SigStop = 19;
constexpr int SigTstp = 20;
constexpr int SigTtin = 21;
constexpr int SigTtou = 22;
constexpr long Interrupted = -EINTR;

constexpr std::size_t Length(const char* s)
{
    std::size_t n = 0;
    while (s[n]) {
        ++n;
    }
    return n;
}

struct Str {
    const char* data = nullptr;
    std::size_t size = 0;

    constexpr Str() = default;
    constexpr Str(const char* s) : data(s), size(Length(s)) { }
    constexpr Str(const char* s, std::size_t n) : data(s), size(n) { }

    bool operator==(Str other) const;
    bool StartsWith(Str prefix) const { return size >= prefix.size && Str(data, prefix.size) == prefix; }
    std::size_t Find(char c, std::size_t from = 0) const;
};

// Memory that is never given back: the launcher lives for a moment.
void* Allocate(std::size_t size);

// A NUL-terminated copy of a, b and c joined.
char* Join(Str a, Str b, Str c = Str());

const char* ErrorText(long error);

// A message being put together; long parts are cut, never overrun.
class Message {
public:
    Message& operator<<(Str s);
    Message& operator<<(const char* s) { return *this << Str(s); }
    Message& Number(long value);
    Str Text() const { return Str(text_, used_); }

private:
    char text_[8192] = {};
    std::size_t used_ = 0;
};

// The launcher's name as it was started, for its messages.
void SetLauncherName(Str name);
// "NAME: " begun in the one message; Finish writes it and exits with status.
Message& Begin();
[[noreturn]] void Finish(int status);
// Writes the message begun and goes on.
void Say();

}  // namespace launch
