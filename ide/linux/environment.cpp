// Loading the profile through the core and merging it with a hash table.
#include "environment.h"

#include "ide/core/messages.h"
#include "ide/core/profile.h"

#include <linux/fcntl.h>

namespace launch {

namespace {

struct Collected {
    Profile profile;
    std::size_t capacity;
};

// Called by profile::Parse once per entry, it ends the text in place and stores a pointer into the
// loaded buffer, so that buffer must outlive the environment built from it.
void Collect(void* context, const profile::Entry& entry)
{
    auto& collected = *static_cast<Collected*>(context);
    // The buffer is ours: the entry ends where its line did.
    char* text = const_cast<char*>(entry.text);
    text[entry.size] = '\0';
    collected.profile.entries[collected.profile.count++] = text;
}

// An entry without '=' is all name, since Find gives the size when nothing matches.
Str NameOf(const char* entry)
{
    Str s(entry);
    return Str(entry, s.Find('='));
}

std::uint64_t Hash(Str s)
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < s.size; ++i) {
        // The unsigned cast gives bytes above 127 the same hash whether the processor's char is
        // signed or not; the product wraps at 64 bits.
        h = (h ^ static_cast<unsigned char>(s.data[i])) * 1099511628211ull;
    }
    return h;
}

}  // namespace

// A failed open or read is only recorded here. ParseProfile reports it, so in LauncherMain a
// program that cannot be run is reported before a bad profile.
ProfileText LoadProfile(const char* path)
{
    struct Reading {
        long fd;
        long error;
    } reading{Sys(__NR_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC), 0};
    char* text = static_cast<char*>(Allocate(profile::LoadCapacity));
    profile::Loaded loaded;
    if (Failed(reading.fd)) {
        reading.error = reading.fd;
    } else {
        loaded = profile::Load(
            [](void* context, char* to, std::size_t count) {
                auto& r = *static_cast<Reading*>(context);
                for (;;) {
                    const long got = Sys(__NR_read, r.fd, to, count);
                    if (got != Interrupted) {
                        r.error = Failed(got) ? got : 0;
                        return Failed(got) ? -1L : got;
                    }
                }
            },
            &reading, text);
        Sys(__NR_close, reading.fd);
    }
    return ProfileText{path, text, loaded.size, loaded.failed || Failed(reading.fd) ? reading.error : 0};
}

Profile ParseProfile(const ProfileText& loaded)
{
    if (loaded.error) {
        Begin() << loaded.path << ": " << CannotReadText << ": " << ErrorText(loaded.error);
        Finish(StatusBadUsage);
    }
    char* text = loaded.text;
    const std::size_t size = loaded.size;
    // Gives a last line without a newline a byte that Collect can overwrite with its terminator.
    text[size] = '\n';
    std::size_t lines = 1;
    for (std::size_t i = 0; i < size; ++i) {
        // Room for one entry per line: "A=1\nB=2" holds one newline, so two pointers.
        lines += text[i] == '\n';
    }
    Collected collected{{static_cast<char**>(Allocate(lines * sizeof(char*))), 0}, lines};
    const profile::Outcome outcome = profile::Parse(text, size, Collect, &collected);
    if (outcome.problem != profile::Problem::None) {
        char why[1024];
        profile::Describe(outcome, why, sizeof why);
        Begin() << loaded.path << ": " << why;
        Finish(StatusBadUsage);
    }
    return collected.profile;
}

const char* DefaultProfile()
{
    static char self[4096];
    // readlinkat adds no terminator, so the path is measured by n alone.
    long n = Sys(__NR_readlinkat, AT_FDCWD, "/proc/self/exe", self, sizeof self - 1);
    if (Failed(n) || n == 0) {
        Begin() << NoDefaultProfileText << ErrorText(n) << NameOneText;
        Finish(StatusBadUsage);
    }
    std::size_t slash = 0;
    for (long i = 0; i < n; ++i) {
        if (self[i] == '/') {
            slash = static_cast<std::size_t>(i);
        }
    }
    // The slash stays: for "/opt/ide/bin/run" it is at 12, and the first 13 characters,
    // "/opt/ide/bin/", are kept.
    return Join(Str(self, slash + 1), IDELAUNCH_PROFILE_FROM_BIN);
}

char** ProgramEnvironment(char** callerEnvironment, const Profile& profile)
{
    std::size_t count = 0;
    while (callerEnvironment[count]) {
        ++count;
    }
    // Each name the profile sets, to the index of its last line.
    std::size_t slots = 16;
    // A power of two lets a mask replace the remainder, and at least half the slots stay empty,
    // which ends every probe. 20 entries take 64 slots.
    while (slots < 2 * profile.count) {
        slots *= 2;
    }
    auto* last = static_cast<std::size_t*>(Allocate(slots * sizeof(std::size_t)));
    constexpr std::size_t Empty = ~std::size_t(0);
    for (std::size_t i = 0; i < slots; ++i) {
        last[i] = Empty;
    }
    // The slot that holds this name, or the empty one where it would go. Nothing is ever removed,
    // so an empty slot proves the name absent.
    auto slotOf = [&](Str name) {
        std::size_t at = Hash(name) & (slots - 1);
        while (last[at] != Empty && !(NameOf(profile.entries[last[at]]) == name)) {
            at = (at + 1) & (slots - 1);
        }
        return at;
    };
    for (std::size_t i = 0; i < profile.count; ++i) {
        last[slotOf(NameOf(profile.entries[i]))] = i;
    }
    // Enough for no name in common, plus the closing null. Only pointers are copied.
    char** merged = static_cast<char**>(Allocate((count + profile.count + 1) * sizeof(char*)));
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Caller's entries that the profile sets are dropped; the others keep their order, repeats
        // included.
        if (last[slotOf(NameOf(callerEnvironment[i]))] == Empty) {
            merged[used++] = callerEnvironment[i];
        }
    }
    for (std::size_t i = 0; i < profile.count; ++i) {
        // With A=1, B=2, A=3 the slot for A holds 2, so index 0 is skipped and B=2, A=3 remain.
        if (last[slotOf(NameOf(profile.entries[i]))] == i) {
            merged[used++] = profile.entries[i];
        }
    }
    merged[used] = nullptr;
    return merged;
}

}  // namespace launch
