// What the Linux launcher needs of the processor: 64-bit ARM system calls, the
// start of the process and of a task, the machine and relocation numbers, and
// where a stopped process's stack is.
#pragma once

#include <asm/unistd.h>
#include <linux/elf.h>
#include <linux/ptrace.h>
#include <linux/uio.h>

#include <cstdint>

#include "ide/core/elf_reader.h"

namespace launch {

inline long SystemCall(long number, long a, long b, long c, long d, long e, long f)
{
    register long x8 __asm__("x8") = number;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    register long x5 __asm__("x5") = f;
    __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory");
    return x0;
}

constexpr elf::Machine Machine = elf::Aarch64;

// The stack pointer of a traced process in a ptrace stop; false if unknown.
inline bool StackPointerOf(long pid, std::uint64_t& stackPointer)
{
    std::uint64_t registers[34] = {};  // struct user_pt_regs: x0-x30, then sp
    iovec buffer{registers, sizeof registers};
    long result =
        SystemCall(__NR_ptrace, PTRACE_GETREGSET, pid, 1 /* NT_PRSTATUS */, reinterpret_cast<long>(&buffer), 0, 0);
    if (result != 0 || buffer.iov_len < 32 * sizeof(std::uint64_t)) {
        return false;
    }
    stackPointer = registers[31];
    return true;
}

}  // namespace launch

// Defined by LAUNCH_ARCH_ASSEMBLY: the signal handlers' return (rt_sigreturn),
// and a task started on a stack of its own, see launch_system.h.

#define LAUNCH_ARCH_ASSEMBLY                             \
    __asm__(".text\n"                                    \
            ".globl StartTask\n"                         \
            ".type StartTask,%function\n"                \
            "StartTask:\n"                               \
            "  and x1, x1, #-16\n"                       \
            "  stp x2, x3, [x1, #-16]!\n"                \
            "  mov x2, xzr\n"                            \
            "  mov x3, xzr\n"                            \
            "  mov x4, xzr\n"                            \
            "  mov x8, #220\n" /* clone */               \
            "  svc #0\n"                                 \
            "  cbnz x0, 1f\n"                            \
            "  mov x29, xzr\n"                           \
            "  mov x30, xzr\n"                           \
            "  ldp x2, x0, [sp], #16\n"                  \
            "  blr x2\n"                                 \
            "  mov x8, #93\n" /* exit, this task only */ \
            "  svc #0\n"                                 \
            "  brk #0\n"                                 \
            "1: ret\n"                                   \
            ".globl SignalReturn\n"                      \
            "SignalReturn:\n"                            \
            "  mov x8, #139\n" /* rt_sigreturn */        \
            "  svc #0\n"                                 \
            "  brk #0\n"                                 \
            ".globl _start\n"                            \
            "_start:\n"                                  \
            "  mov x29, xzr\n"                           \
            "  mov x30, xzr\n"                           \
            "  mov x0, sp\n"                             \
            "  bl LauncherMain\n"                        \
            "  brk #0\n");
