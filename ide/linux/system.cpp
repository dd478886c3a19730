// The Linux launcher's runtime: memory, text and its messages.
#include "system.h"

#include "ide/core/messages.h"

#include <linux/mman.h>

// The compiler may call these for copies and clears.
extern "C" void* memcpy(void* to, const void* from, size_t n)
{
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    while (n--) {
        *d++ = *s++;
    }
    return to;
}

extern "C" void* memset(void* to, int value, size_t n)
{
    auto* d = static_cast<unsigned char*>(to);
    while (n--) {
        *d++ = static_cast<unsigned char>(value);
    }
    return to;
}

namespace launch {

namespace {

constinit Str launcherName = "idelaunch-run";
constinit Message message;

}  // namespace

[[noreturn]] void ExitNow(int status)
{
    for (;;) {
        Sys(__NR_exit_group, status);
    }
}

bool Str::operator==(Str other) const
{
    if (size != other.size) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != other.data[i]) {
            return false;
        }
    }
    return true;
}

std::size_t Str::Find(char c, std::size_t from) const
{
    for (std::size_t i = from; i < size; ++i) {
        if (data[i] == c) {
            return i;
        }
    }
    return size;
}

// Small requests come from a static arena, whose pages are touched only when used.
void* Allocate(std::size_t size)
{
    alignas(16) static unsigned char arena[256 * 1024];
    static std::size_t used = 0;
    size = (size + 15) & ~std::size_t(15);
    if (size <= sizeof arena - used) {
        void* p = arena + used;
        used += size;
        return p;
    }
    long p = Sys(__NR_mmap, 0, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Failed(p)) {
        Begin() << OutOfMemoryText;
        Finish(StatusCannotRun);
    }
    return reinterpret_cast<void*>(p);
}

char* Join(Str a, Str b, Str c)
{
    char* out = static_cast<char*>(Allocate(a.size + b.size + c.size + 1));
    memcpy(out, a.data, a.size);
    memcpy(out + a.size, b.data, b.size);
    memcpy(out + a.size + b.size, c.data, c.size);
    out[a.size + b.size + c.size] = '\0';
    return out;
}

const char* ErrorText(long error)
{
    switch (error < 0 ? -error : error) {
    case EPERM:
        return "Operation not permitted";
    case ENOENT:
        return "No such file or directory";
    case ESRCH:
        return "No such process";
    case EIO:
        return "Input/output error";
    case E2BIG:
        return "Argument list too long";
    case ENOEXEC:
        return "Exec format error";
    case ECHILD:
        return "No child processes";
    case ENOMEM:
        return "Cannot allocate memory";
    case EACCES:
        return "Permission denied";
    case EFAULT:
        return "Bad address";
    case EISDIR:
        return "Is a directory";
    case ENOTDIR:
        return "Not a directory";
    case EINVAL:
        return "Invalid argument";
    case ETXTBSY:
        return "Text file busy";
    case ENAMETOOLONG:
        return "File name too long";
    case ENOSYS:
        return "Function not implemented";
    case ELOOP:
        return "Too many levels of symbolic links";
    default:
        return "unexpected error";
    }
}

Message& Message::operator<<(Str s)
{
    for (std::size_t i = 0; i < s.size && used_ < sizeof text_ - 1; ++i) {
        text_[used_++] = s.data[i];
    }
    return *this;
}

Message& Message::Number(long value)
{
    char digits[24];
    int n = 0;
    unsigned long v = value < 0 ? -static_cast<unsigned long>(value) : value;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0) {
        *this << "-";
    }
    while (n) {
        char c = digits[--n];
        *this << Str(&c, 1);
    }
    return *this;
}

void SetLauncherName(Str name) { launcherName = name; }

Message& Begin() { return message << launcherName << ": "; }

void Say()
{
    message << "\n";
    Str text = message.Text();
    Sys(__NR_write, Stderr, text.data, text.size);
    message = Message();
}

[[noreturn]] void Finish(int status)
{
    Say();
    ExitNow(status);
}

}  // namespace launch
