// idelaunch-run [--env-file FILE] PROGRAM [ARGS...]
//
// Starts PROGRAM as the IDE's debugger does: the IDE's profile laid over the
// caller's environment, the debugger-notification level set to 1 before the
// program runs a single instruction, and then no debugger at all.
//
// The launcher does not stay around as the program's parent: it becomes the
// program. A short-lived helper seizes the launcher with ptrace, the launcher
// execs PROGRAM, and at the exec stop the helper writes the byte and detaches.
// The caller's shell therefore deals with the program itself: its pid, its
// process group, its signals and its exit status, exactly as in a direct run.
//
// It is built without the C library: on the machines we measured, a static
// glibc start-up alone costs as much as the whole start of a small program,
// and the launcher runs before every start from the IDE.
#include <asm/unistd.h>
#include <linux/auxvec.h>
#include <linux/elf.h>
#include <linux/errno.h>
#include <linux/fcntl.h>
#include <linux/mman.h>
#include <linux/prctl.h>
#include <linux/ptrace.h>
#include <linux/sched.h>
#include <linux/stat.h>
#include <linux/uio.h>
#include <linux/wait.h>

#include <cstddef>
#include <cstdint>

#if !defined(__x86_64__)
#error "the launcher's system calls are written for x86-64"
#endif

namespace {

// --- system calls ------------------------------------------------------------

long syscall6(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0)
{
    long result;
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    register long r9 __asm__("r9") = f;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
    return result;
}

template <class... T>
long sys(long n, T... args)
{
    return syscall6(n, (long)args...);
}

bool failed(long result) { return result < 0 && result > -4096; }

[[noreturn]] void exit_now(int status)
{
    for (;;) {
        sys(__NR_exit_group, status);
    }
}

constexpr int kStdin = 0;
constexpr int kStdout = 1;
constexpr int kStderr = 2;
constexpr int kSigChld = 17;
constexpr int kSigTrap = 5;
constexpr long kSigBlock = 0;
constexpr long kSigSetMask = 2;
constexpr int kXOk = 1;
constexpr long kInterrupted = -EINTR;

}  // namespace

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

// Runs fn(arg) on its own stack in a new task, then ends that task with fn's result.
extern "C" long start_task(unsigned long flags, void* stack_top, int (*fn)(void*), void* arg);
__asm__(".text\n"
        ".globl start_task\n"
        ".type start_task,@function\n"
        "start_task:\n"
        "  and $-16, %rsi\n"
        "  sub $16, %rsi\n"
        "  mov %rdx, 0(%rsi)\n"
        "  mov %rcx, 8(%rsi)\n"
        "  mov $" "56" ", %eax\n"  // clone
        "  xor %edx, %edx\n"
        "  xor %r10d, %r10d\n"
        "  xor %r8d, %r8d\n"
        "  syscall\n"
        "  test %rax, %rax\n"
        "  jnz 1f\n"
        "  xor %ebp, %ebp\n"
        "  pop %rax\n"
        "  pop %rdi\n"
        "  call *%rax\n"
        "  mov %eax, %edi\n"
        "  mov $60, %eax\n"  // exit (this task only)
        "  syscall\n"
        "  hlt\n"
        "1: ret\n");

extern "C" [[noreturn]] void launcher_main(long* stack);
__asm__(".text\n"
        ".globl _start\n"
        "_start:\n"
        "  xor %ebp, %ebp\n"
        "  mov %rsp, %rdi\n"
        "  and $-16, %rsp\n"
        "  call launcher_main\n"
        "  hlt\n");

namespace {

// --- text ------------------------------------------------------------------

constexpr size_t length(const char* s)
{
    size_t n = 0;
    while (s[n]) {
        ++n;
    }
    return n;
}

struct Str {
    const char* data = nullptr;
    size_t size = 0;

    constexpr Str() = default;
    constexpr Str(const char* s) : data(s), size(length(s)) {}
    constexpr Str(const char* s, size_t n) : data(s), size(n) {}

    bool operator==(Str other) const
    {
        if (size != other.size) {
            return false;
        }
        for (size_t i = 0; i < size; ++i) {
            if (data[i] != other.data[i]) {
                return false;
            }
        }
        return true;
    }
    bool starts_with(Str prefix) const { return size >= prefix.size && Str(data, prefix.size) == prefix; }
    size_t find(char c, size_t from = 0) const
    {
        for (size_t i = from; i < size; ++i) {
            if (data[i] == c) {
                return i;
            }
        }
        return size;
    }
};

// Memory that is never returned: the launcher lives for a moment. Small
// requests come from a static arena, whose pages are touched only when used.
void* allocate(size_t size)
{
    alignas(16) static unsigned char arena[256 * 1024];
    static size_t used = 0;
    size = (size + 15) & ~size_t(15);
    if (size <= sizeof arena - used) {
        void* p = arena + used;
        used += size;
        return p;
    }
    long p = sys(__NR_mmap, 0, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (failed(p)) {
        static const char text[] = "idelaunch-run: out of memory\n";
        sys(__NR_write, kStderr, text, sizeof text - 1);
        exit_now(126);
    }
    return reinterpret_cast<void*>(p);
}

// A message being put together; long parts are cut, never overrun.
class Message {
public:
    Message& operator<<(Str s)
    {
        for (size_t i = 0; i < s.size && used_ < sizeof text_ - 1; ++i) {
            text_[used_++] = s.data[i];
        }
        return *this;
    }
    Message& operator<<(const char* s) { return *this << Str(s); }
    Message& number(long value)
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
    // Control characters and bytes above 0x7e as \xNN, so a bad profile line
    // cannot drive the terminal it is shown on; long lines cut at 200 bytes.
    Message& printable(Str s)
    {
        static const char hex[] = "0123456789abcdef";
        size_t shown = s.size < 200 ? s.size : 200;
        for (size_t i = 0; i < shown; ++i) {
            unsigned char c = static_cast<unsigned char>(s.data[i]);
            if (c >= 0x20 && c < 0x7f && c != '\\') {
                char ch = static_cast<char>(c);
                *this << Str(&ch, 1);
            } else {
                char esc[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
                *this << Str(esc, 4);
            }
        }
        if (shown < s.size) {
            *this << "...";
        }
        return *this;
    }
    Str text() const { return Str(text_, used_); }

private:
    char text_[8192] = {};
    size_t used_ = 0;
};

const char* error_text(long error)
{
    switch (error < 0 ? -error : error) {
    case EPERM: return "Operation not permitted";
    case ENOENT: return "No such file or directory";
    case ESRCH: return "No such process";
    case EIO: return "Input/output error";
    case E2BIG: return "Argument list too long";
    case ENOEXEC: return "Exec format error";
    case ECHILD: return "No child processes";
    case ENOMEM: return "Cannot allocate memory";
    case EACCES: return "Permission denied";
    case EFAULT: return "Bad address";
    case EISDIR: return "Is a directory";
    case ENOTDIR: return "Not a directory";
    case EINVAL: return "Invalid argument";
    case ETXTBSY: return "Text file busy";
    case ENAMETOOLONG: return "File name too long";
    case ENOSYS: return "Function not implemented";
    case ELOOP: return "Too many levels of symbolic links";
    default: return "unexpected error";
    }
}

// --- what the launcher reports -----------------------------------------------

// Conventional statuses, as a shell gives them.
constexpr int kUsage = 2;            // bad options; an unreadable or malformed profile
constexpr int kCannotExecute = 126;  // found, but not a program that can be started as the IDE would
constexpr int kNotFound = 127;

constinit Str g_name = "idelaunch-run";
constexpr const char* kLevelSymbol = "debugger_notification_level";

constinit Message g_message;

Message& message() { return g_message; }

Message& begin() { return message() << g_name << ": "; }

[[noreturn]] void finish(int status)
{
    message() << "\n";
    Str text = message().text();
    sys(__NR_write, kStderr, text.data, text.size);
    exit_now(status);
}

[[noreturn]] void usage()
{
    begin() << "usage: " << g_name << " [--env-file FILE] PROGRAM [ARGS...]";
    finish(kUsage);
}

// --- files -----------------------------------------------------------------

// NUL-terminated copies live in memory from allocate().
char* join(Str a, Str b, Str c = Str())
{
    char* out = static_cast<char*>(allocate(a.size + b.size + c.size + 1));
    memcpy(out, a.data, a.size);
    memcpy(out + a.size, b.data, b.size);
    memcpy(out + a.size + b.size, c.data, c.size);
    out[a.size + b.size + c.size] = '\0';
    return out;
}

long stat_of(const char* path, struct statx* st)
{
    return sys(__NR_statx, AT_FDCWD, path, 0, STATX_TYPE | STATX_MODE | STATX_SIZE, st);
}

bool is_dir(const struct statx& st) { return (st.stx_mode & 0170000) == 0040000; }
bool is_regular(const struct statx& st) { return (st.stx_mode & 0170000) == 0100000; }

bool is_executable_file(const char* path)
{
    struct statx st;
    return !failed(stat_of(path, &st)) && is_regular(st) && !failed(sys(__NR_faccessat, AT_FDCWD, path, kXOk, 0));
}

// The file a shell would run for NAME: the first executable regular file of
// that name in the caller's PATH (never the profile's).
const char* find_in_path(Str name, char** envp)
{
    Str dirs = "/usr/local/bin:/usr/bin:/bin";
    for (char** e = envp; *e; ++e) {
        if (Str(*e).starts_with("PATH=")) {
            dirs = Str(*e + 5);
        }
    }
    for (size_t start = 0;;) {
        size_t colon = dirs.find(':', start);
        Str dir(dirs.data + start, colon - start);
        char* candidate = join(dir.size ? dir : Str("."), "/", name);
        if (is_executable_file(candidate)) {
            return candidate;
        }
        if (colon == dirs.size) {
            break;
        }
        start = colon + 1;
    }
    begin() << name << ": not found";
    finish(kNotFound);
}

// The program, opened once: what is inspected is what is executed, whatever
// happens to its path in between.
long open_runnable(Str shown, const char* path)
{
    long fd = sys(__NR_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    struct statx st;
    long r = failed(fd) ? fd : sys(__NR_statx, fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_SIZE, &st);
    if (failed(r)) {
        begin() << shown << ": " << error_text(r);
        finish(r == -ENOENT || r == -ENOTDIR ? kNotFound : kCannotExecute);
    }
    if (is_dir(st)) {
        begin() << shown << ": is a directory";
        finish(kCannotExecute);
    }
    long access = sys(__NR_faccessat2, fd, "", kXOk, AT_EMPTY_PATH);
    if (access == -ENOSYS || access == -EINVAL) {
        access = sys(__NR_faccessat, AT_FDCWD, path, kXOk, 0);
    }
    if (!is_regular(st) || failed(access)) {
        begin() << shown << ": not an executable";
        finish(kCannotExecute);
    }
    return fd;
}

struct File {
    const unsigned char* data;
    size_t size;
};

// The whole file, read-only; a message and the status on failure.
File map_fd(Str shown, long fd, int status)
{
    struct statx st;
    long r = sys(__NR_statx, fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &st);
    if (failed(r)) {
        begin() << shown << ": cannot read: " << error_text(r);
        finish(status);
    }
    if (is_dir(st)) {
        begin() << shown << ": cannot read: " << error_text(EISDIR);
        finish(status);
    }
    File file{nullptr, static_cast<size_t>(st.stx_size)};
    if (file.size) {
        long p = sys(__NR_mmap, 0, file.size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (failed(p)) {
            begin() << shown << ": cannot read: " << error_text(p);
            finish(status);
        }
        file.data = reinterpret_cast<const unsigned char*>(p);
    }
    return file;
}

File map_file(Str shown, const char* path, int status)
{
    long fd = sys(__NR_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (failed(fd)) {
        begin() << shown << ": cannot read: " << error_text(fd);
        finish(status);
    }
    File file = map_fd(shown, fd, status);
    sys(__NR_close, fd);
    return file;
}

// --- the executable --------------------------------------------------------

struct Target {
    bool position_independent = false;
    uint64_t entry = 0;        // as linked
    uint64_t level_vaddr = 0;  // as linked
};

// Every offset read from the file is checked against its size: a damaged or
// hostile file ends in a message, never in a read outside the mapping.
template <class T>
const T* at(const File& f, uint64_t offset, uint64_t count = 1)
{
    if (offset > f.size || count > (f.size - offset) / sizeof(T)) {
        return nullptr;
    }
    return reinterpret_cast<const T*>(f.data + offset);
}

bool name_is(const File& f, const Elf64_Shdr& strtab, uint32_t index, Str wanted)
{
    if (strtab.sh_offset > f.size || strtab.sh_size > f.size - strtab.sh_offset || index >= strtab.sh_size ||
        strtab.sh_size - index <= wanted.size) {
        return false;
    }
    const char* name = reinterpret_cast<const char*>(f.data + strtab.sh_offset + index);
    return Str(name, wanted.size) == wanted && name[wanted.size] == '\0';
}

[[noreturn]] void not_launchable(Str shown, const char* why)
{
    begin() << shown << ": " << why;
    finish(kCannotExecute);
}

Target inspect(Str shown, long fd)
{
    File f = map_fd(shown, fd, kCannotExecute);
    const auto* ehdr = at<Elf64_Ehdr>(f, 0);
    bool elf = f.size >= 4 && f.data[0] == 0x7f && f.data[1] == 'E' && f.data[2] == 'L' && f.data[3] == 'F';
    if (!elf) {
        if (f.size >= 2 && f.data[0] == '#' && f.data[1] == '!') {
            not_launchable(shown, "is a script, not an ELF executable; start the program it runs");
        }
        not_launchable(shown, "not an ELF executable");
    }
    if (!ehdr || ehdr->e_ident[EI_CLASS] != ELFCLASS64 || ehdr->e_ident[EI_DATA] != ELFDATA2LSB ||
        ehdr->e_machine != EM_X86_64) {
        not_launchable(shown, "not an executable for this machine");
    }
    if (ehdr->e_type != ET_EXEC && ehdr->e_type != ET_DYN) {
        not_launchable(shown, "not an executable (an object file or a core dump)");
    }
    Target target;
    target.position_independent = ehdr->e_type == ET_DYN;
    target.entry = ehdr->e_entry;

    const auto* sections =
        ehdr->e_shentsize == sizeof(Elf64_Shdr) ? at<Elf64_Shdr>(f, ehdr->e_shoff, ehdr->e_shnum) : nullptr;
    const Elf64_Sym* level = nullptr;
    bool has_dynsym = false;
    for (size_t i = 0; sections && i < ehdr->e_shnum && !level; ++i) {
        const Elf64_Shdr& symtab = sections[i];
        if (symtab.sh_type != SHT_DYNSYM || symtab.sh_link >= ehdr->e_shnum) {
            continue;
        }
        has_dynsym = true;
        size_t count = symtab.sh_size / sizeof(Elf64_Sym);
        const auto* symbols = at<Elf64_Sym>(f, symtab.sh_offset, count);
        for (size_t s = 0; symbols && s < count; ++s) {
            const Elf64_Sym& sym = symbols[s];
            if (sym.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(sym.st_info) == STT_OBJECT && sym.st_size >= 1 &&
                name_is(f, sections[symtab.sh_link], sym.st_name, kLevelSymbol)) {
                level = &sym;
                break;
            }
        }
    }
    if (!level) {
        begin() << shown << ": " << (has_dynsym ? "exports no " : "has no dynamic symbol table, so no ")
                << kLevelSymbol << " (it is not one of the programs built with the shell)";
        finish(kCannotExecute);
    }
    target.level_vaddr = level->st_value;

    const auto* segments =
        ehdr->e_phentsize == sizeof(Elf64_Phdr) ? at<Elf64_Phdr>(f, ehdr->e_phoff, ehdr->e_phnum) : nullptr;
    bool writable = false;
    for (size_t i = 0; segments && i < ehdr->e_phnum; ++i) {
        const Elf64_Phdr& seg = segments[i];
        writable |= seg.p_type == PT_LOAD && (seg.p_flags & PF_W) && target.level_vaddr >= seg.p_vaddr &&
                    target.level_vaddr - seg.p_vaddr < seg.p_memsz;
    }
    if (!writable) {
        begin() << shown << ": " << kLevelSymbol << " is not in a writable segment";
        finish(kCannotExecute);
    }
    sys(__NR_munmap, f.data, f.size);
    return target;
}

// --- the profile -----------------------------------------------------------

bool valid_name(Str name)
{
    if (name.size == 0 || (name.data[0] >= '0' && name.data[0] <= '9')) {
        return false;
    }
    for (size_t i = 0; i < name.size; ++i) {
        char c = name.data[i];
        if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

struct Profile {
    char** entries;  // NAME=VALUE, NUL-terminated
    size_t count;
};

Str name_of(const char* entry)
{
    Str s(entry);
    return Str(entry, s.find('='));
}

// One NAME=VALUE a line, each taken as it stands: nothing is expanded, quoted
// or run. Blank lines and lines starting with # are skipped; a CR before the
// line break is dropped.
Profile read_profile(const char* path)
{
    constexpr size_t kLimit = 1 << 20;
    File f = map_file(path, path, kUsage);
    if (f.size > kLimit) {
        begin() << path << ": larger than 1 MiB; not a profile";
        finish(kUsage);
    }
    Str text(reinterpret_cast<const char*>(f.data), f.size);
    if (text.starts_with("\xEF\xBB\xBF")) {
        begin() << path << ": starts with a byte-order mark; save it as UTF-8 without one";
        finish(kUsage);
    }
    size_t lines = 1;
    for (size_t i = 0; i < text.size; ++i) {
        lines += text.data[i] == '\n';
    }
    Profile profile{static_cast<char**>(allocate(lines * sizeof(char*))), 0};
    // One writable copy; each entry ends where its line did.
    char* copy = join(text, "");
    size_t number = 1;
    for (size_t start = 0; start < text.size; ++number) {
        size_t end = text.find('\n', start);
        Str line(text.data + start, end - start);
        start = end + 1;
        if (line.size && line.data[line.size - 1] == '\r') {
            --line.size;
        }
        if (line.size == 0 || line.data[0] == '#') {
            continue;
        }
        size_t equals = line.find('=');
        if (equals == line.size || !valid_name(Str(line.data, equals))) {
            begin() << path << ": line ";
            message().number(static_cast<long>(number)) << ": not a NAME=VALUE line: ";
            message().printable(line);
            finish(kUsage);
        }
        if (line.find('\0') != line.size) {
            begin() << path << ": line ";
            message().number(static_cast<long>(number)) << ": contains a NUL byte: ";
            message().printable(line);
            finish(kUsage);
        }
        char* entry = copy + (line.data - text.data);
        entry[line.size] = '\0';
        profile.entries[profile.count++] = entry;
    }
    return profile;
}

const char* default_profile()
{
    static char self[4096];
    long n = sys(__NR_readlinkat, AT_FDCWD, "/proc/self/exe", self, sizeof self - 1);
    if (failed(n) || n == 0) {
        begin() << "cannot find the default profile (/proc/self/exe: " << error_text(n)
                << "); name one with --env-file";
        finish(kUsage);
    }
    size_t slash = 0;
    for (long i = 0; i < n; ++i) {
        if (self[i] == '/') {
            slash = static_cast<size_t>(i);
        }
    }
    return join(Str(self, slash + 1), IDELAUNCH_PROFILE_FROM_BIN);
}

// The caller's environment with the profile laid over it; for a name the
// profile sets twice, the later line wins.
char** program_environment(char** environ, const Profile& profile)
{
    size_t count = 0;
    while (environ[count]) {
        ++count;
    }
    char** envp = static_cast<char**>(allocate((count + profile.count + 1) * sizeof(char*)));
    size_t used = 0;
    auto set_later = [&](Str name, size_t from) {
        for (size_t j = from; j < profile.count; ++j) {
            if (name_of(profile.entries[j]) == name) {
                return true;
            }
        }
        return false;
    };
    for (size_t i = 0; i < count; ++i) {
        if (!set_later(name_of(environ[i]), 0)) {
            envp[used++] = environ[i];
        }
    }
    for (size_t i = 0; i < profile.count; ++i) {
        if (!set_later(name_of(profile.entries[i]), i + 1)) {
            envp[used++] = profile.entries[i];
        }
    }
    envp[used] = nullptr;
    return envp;
}

// --- the helper that writes the byte ---------------------------------------

// Shared with the helper tasks, which run in this address space until the exec.
struct Launch {
    long launcher;
    Target target;
    Str shown;
    volatile int seized;  // 0 waiting, 1 seized, -errno failed
};

void wait_for_change(volatile int* word)
{
    while (*word == 0) {
        sys(__NR_futex, word, 0 /* FUTEX_WAIT */, 0, 0);
    }
}

void wake(volatile int* word) { sys(__NR_futex, word, 1 /* FUTEX_WAKE */, 1); }

uint64_t entry_from_auxv(long pid)
{
    // "/proc/PID/auxv", built without the message buffer.
    char path[40];
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid);
    size_t used = 0;
    for (const char* p = "/proc/"; *p; ++p) {
        path[used++] = *p;
    }
    while (n) {
        path[used++] = digits[--n];
    }
    for (const char* p = "/auxv"; *p; ++p) {
        path[used++] = *p;
    }
    path[used] = '\0';
    long fd = sys(__NR_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (failed(fd)) {
        return 0;
    }
    uint64_t auxv[2 * 64];
    long got = sys(__NR_read, fd, auxv, sizeof auxv);
    sys(__NR_close, fd);
    for (long i = 0; got > 0 && i + 1 < got / 8; i += 2) {
        if (auxv[i] == AT_ENTRY) {
            return auxv[i + 1];
        }
        if (auxv[i] == AT_NULL) {
            break;
        }
    }
    return 0;
}

[[noreturn]] void helper_fails(const Launch& launch, const char* why, long error)
{
    // Ending without a detach kills the program (it was seized with EXITKILL):
    // a program that ran believing it was started directly would be worse.
    begin() << launch.shown << ": " << why << kLevelSymbol << ": " << error_text(error) << "; it was stopped";
    finish(kCannotExecute);
}

// The helper: follows the launcher to its exec, sets the byte in the new image
// and lets it go. Signals that reach the launcher before the exec are handed
// back to it unchanged; a job-control stop is left in place.
int serve(void* arg)
{
    Launch& launch = *static_cast<Launch*>(arg);
    // A process group of its own: the caller's group, whose end a caller may
    // watch for, is the program's alone, even while the helper is exiting.
    sys(__NR_setpgid, 0, 0);
    sys(__NR_close, kStdin);
    sys(__NR_close, kStdout);
    sys(__NR_close_range, 3, ~0U, 0);
    long r = sys(__NR_ptrace, PTRACE_SEIZE, launch.launcher, 0, PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    launch.seized = failed(r) ? static_cast<int>(r) : 1;
    wake(&launch.seized);
    if (failed(r)) {
        return 1;
    }
    for (;;) {
        int status = 0;
        r = sys(__NR_wait4, launch.launcher, &status, __WALL, 0);
        if (r == kInterrupted) {
            continue;
        }
        bool stopped = (status & 0xff) == 0x7f;
        if (failed(r) || !stopped) {
            return 0;  // the launcher ended: its exec failed and it said why
        }
        int signal = (status >> 8) & 0xff;
        int event = status >> 16;
        if (event == PTRACE_EVENT_EXEC && signal == kSigTrap) {
            uint64_t base = 0;
            if (launch.target.position_independent) {
                uint64_t entry = entry_from_auxv(launch.launcher);
                if (entry == 0) {
                    helper_fails(launch, "cannot find where it was loaded to set ", EIO);
                }
                base = entry - launch.target.entry;
            }
            unsigned char one = 1;
            struct iovec local{&one, 1};
            struct iovec remote{reinterpret_cast<void*>(base + launch.target.level_vaddr), 1};
            r = sys(__NR_process_vm_writev, launch.launcher, &local, 1, &remote, 1, 0);
            if (r != 1) {
                helper_fails(launch, "cannot set ", r);
            }
            sys(__NR_close, kStderr);  // holds none of the program's output any longer
            sys(__NR_ptrace, PTRACE_DETACH, launch.launcher, 0, 0);
            return 0;
        }
        if (event == PTRACE_EVENT_STOP) {
            sys(__NR_ptrace, PTRACE_LISTEN, launch.launcher, 0, 0);
        } else {
            sys(__NR_ptrace, PTRACE_CONT, launch.launcher, 0, event ? 0 : signal);
        }
    }
}

alignas(16) unsigned char g_intermediate_stack[16384];
alignas(16) unsigned char g_helper_stack[65536];

// Between the two: it starts the helper and waits until the helper has seized
// the launcher, so that the helper is our descendant then (which Yama asks
// for), yet is no child of the program once the launcher has execed.
int intermediate(void* arg)
{
    Launch& launch = *static_cast<Launch*>(arg);
    long helper = start_task(CLONE_VM | kSigChld, g_helper_stack + sizeof g_helper_stack,
                             serve, arg);
    if (failed(helper)) {
        launch.seized = static_cast<int>(helper);
        return 1;
    }
    wait_for_change(&launch.seized);
    return 0;
}

// Returns once the helper has seized this process.
void start_helper(Launch& launch)
{
    // Yama (where it is on) lets our descendants trace us; cleared before the exec.
    sys(__NR_prctl, PR_SET_PTRACER, launch.launcher, 0, 0, 0);
    // All signals wait while the helpers start, and stay blocked in them: a
    // Ctrl+C meant for the program must not end the helper halfway.
    uint64_t all = ~uint64_t(0), saved = 0;
    sys(__NR_rt_sigprocmask, kSigBlock, &all, &saved, 8);
    // The helpers run on this CPU while we start: each hand-over between us is
    // then a local switch, not a wake-up of an idle CPU. The caller's
    // affinity is back in place before the exec.
    static uint64_t affinity[16], here[16];
    long affinity_size = sys(__NR_sched_getaffinity, 0, sizeof affinity, affinity);
    unsigned cpu = 0;
    bool pinned = !failed(affinity_size) && !failed(sys(__NR_getcpu, &cpu, 0, 0)) && cpu < sizeof here * 8;
    if (pinned) {
        here[cpu / 64] = uint64_t(1) << (cpu % 64);
        pinned = !failed(sys(__NR_sched_setaffinity, 0, sizeof here, here));
    }
    // The intermediate task shares our memory and we wait until it ends; its
    // exit signal is 0, so its end sends the program-to-be no SIGCHLD.
    long task = start_task(CLONE_VM | CLONE_VFORK, g_intermediate_stack + sizeof g_intermediate_stack, intermediate,
                           &launch);
    sys(__NR_rt_sigprocmask, kSigSetMask, &saved, 0, 8);
    if (!failed(task)) {
        int status;
        while (sys(__NR_wait4, task, &status, __WALL, 0) == kInterrupted) {
        }
    }
    sys(__NR_prctl, PR_SET_PTRACER, 0, 0, 0, 0);
    if (pinned) {
        sys(__NR_sched_setaffinity, 0, affinity_size, affinity);
    }
    long result = failed(task) ? task : launch.seized;
    if (result != 1) {
        begin() << "cannot trace " << launch.shown << " to set " << kLevelSymbol << ": " << error_text(result)
                << " (is ptrace allowed here, and is this launcher itself not being traced?)";
        finish(kCannotExecute);
    }
}

}  // namespace

extern "C" [[noreturn]] void launcher_main(long* stack)
{
    int argc = static_cast<int>(stack[0]);
    char** argv = reinterpret_cast<char**>(stack + 1);
    char** environ = argv + argc + 1;
    if (argc > 0 && argv[0][0]) {
        Str arg0(argv[0]);
        size_t slash = 0;
        bool found = false;
        for (size_t i = 0; i < arg0.size; ++i) {
            if (arg0.data[i] == '/') {
                slash = i;
                found = true;
            }
        }
        g_name = found ? Str(arg0.data + slash + 1) : arg0;
    }
    const char* env_file = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        Str arg(argv[i]);
        if (arg == "--env-file") {
            if (i + 1 >= argc) {
                usage();
            }
            env_file = argv[++i];
        } else if (arg.starts_with("--env-file=")) {
            env_file = argv[i] + 11;
        } else if (arg == "--") {
            ++i;
            break;
        } else if (arg.size && arg.data[0] == '-') {
            usage();
        } else {
            break;
        }
    }
    if (i >= argc) {
        usage();
    }
    Str shown(argv[i]);
    if (shown.size == 0) {
        begin() << "'': not found";
        finish(kNotFound);
    }
    const char* path = shown.find('/') == shown.size ? find_in_path(shown, environ) : argv[i];
    long fd = open_runnable(shown, path);
    Launch launch{sys(__NR_getpid), inspect(shown, fd), shown, 0};
    Profile profile = read_profile(env_file ? env_file : default_profile());
    char** envp = program_environment(environ, profile);

#ifdef IDELAUNCH_TEST_HOOKS
    // Tests only: another file put in the program's place after it was inspected.
    for (char** e = environ; *e; ++e) {
        if (Str(*e).starts_with("IDELAUNCH_TEST_SWAP_IN=")) {
            sys(__NR_renameat, AT_FDCWD, *e + 23, AT_FDCWD, path);
        }
    }
#endif
    start_helper(launch);
    long r = sys(__NR_execveat, fd, "", argv + i, envp, AT_EMPTY_PATH);
    begin() << shown << ": " << error_text(r);
    finish(r == -ENOENT ? kNotFound : kCannotExecute);
}
