// What the Linux launcher needs of the processor: x86-64 system calls, the
// start of the process and of a task, the machine and relocation numbers, and
// where a stopped process's stack is. A port to another processor is a file
// like this one.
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
    long result;
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    register long r9 __asm__("r9") = f;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
    return result;
}

constexpr elf::Machine Machine = elf::X86_64;

// The stack pointer of a traced process in a ptrace stop; false if unknown.
inline bool StackPointerOf(long pid, std::uint64_t& stackPointer)
{
    std::uint64_t registers[27] = {};  // struct user_regs_struct; rsp is the 20th
    iovec buffer{registers, sizeof registers};
    long result =
        SystemCall(__NR_ptrace, PTRACE_GETREGSET, pid, 1 /* NT_PRSTATUS */, reinterpret_cast<long>(&buffer), 0, 0);
    if (result != 0 || buffer.iov_len < 20 * sizeof(std::uint64_t)) {
        return false;
    }
    stackPointer = registers[19];
    return true;
}

}  // namespace launch

// Defined by LAUNCH_ARCH_ASSEMBLY: the signal handlers' return (rt_sigreturn),
// and a task started on a stack of its own, see launch_system.h.

#define LAUNCH_ARCH_ASSEMBLY                               \
    __asm__(".text\n"                                      \
            ".globl StartTask\n"                           \
            ".type StartTask,@function\n"                  \
            "StartTask:\n"                                 \
            "  and $-16, %rsi\n"                           \
            "  sub $16, %rsi\n"                            \
            "  mov %rdx, 0(%rsi)\n"                        \
            "  mov %rcx, 8(%rsi)\n"                        \
            "  mov $56, %eax\n" /* clone */                \
            "  xor %edx, %edx\n"                           \
            "  xor %r10d, %r10d\n"                         \
            "  xor %r8d, %r8d\n"                           \
            "  syscall\n"                                  \
            "  test %rax, %rax\n"                          \
            "  jnz 1f\n"                                   \
            "  xor %ebp, %ebp\n"                           \
            "  pop %rax\n"                                 \
            "  pop %rdi\n"                                 \
            "  call *%rax\n"                               \
            "  mov %eax, %edi\n"                           \
            "  mov $60, %eax\n" /* exit, this task only */ \
            "  syscall\n"                                  \
            "  hlt\n"                                      \
            "1: ret\n"                                     \
            ".globl SignalReturn\n"                        \
            "SignalReturn:\n"                              \
            "  mov $15, %eax\n" /* rt_sigreturn */         \
            "  syscall\n"                                  \
            "  hlt\n"                                      \
            ".globl _start\n"                              \
            "_start:\n"                                    \
            "  xor %ebp, %ebp\n"                           \
            "  mov %rsp, %rdi\n"                           \
            "  and $-16, %rsp\n"                           \
            "  call LauncherMain\n"                        \
            "  hlt\n");
