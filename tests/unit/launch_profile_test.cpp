// The profile as both launchers read it through the core: loaded from a
// stream in pieces, parsed, and its problem told as the launchers print it.
#include "ide/core/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A stream giving at most piece bytes a read, and failing after failAfter bytes if set.
struct Stream {
    std::string text;
    std::size_t piece;
    long failAfter = -1;
    long extra = 0;  // bytes more than asked for, once
    std::size_t at = 0;
    std::size_t reads = 0;

    static long Read(void* context, char* to, std::size_t count)
    {
        auto& s = *static_cast<Stream*>(context);
        ++s.reads;
        if (s.failAfter >= 0 && s.at >= std::size_t(s.failAfter)) {
            return -1;
        }
        if (s.extra) {
            return long(count) + s.extra;
        }
        const std::size_t n = std::min({count, s.piece, s.text.size() - s.at});
        std::copy_n(s.text.data() + s.at, n, to);
        s.at += n;
        return long(n);
    }
};

TEST(ProfileLoad, ReadsAStreamToItsEndOrPastTheLimit)
{
    const std::string big(profile::SizeLimit + 5000, 'x');
    struct Case {
        const char* label;
        Stream stream;
        std::size_t size;
        bool failed;
    };
    const Case cases[] = {
        {"empty", {"", 100}, 0, false},
        {"whole at once", {"A=1\nB=2\n", 1 << 20}, 8, false},
        {"a byte a read, as from a slow pipe", {"A=1\nB=2\n", 1}, 8, false},
        {"one byte past the limit is enough to tell", {big, 65536}, profile::SizeLimit + 1, false},
        {"exactly the limit", {std::string(profile::SizeLimit, 'y'), 4096}, profile::SizeLimit, false},
        {"a failure on the way", {"A=1\nB=2\n", 3, 3}, 3, true},
        {"a failure at once", {"A=1\n", 3, 0}, 0, true},
        {"a stream that gives more than asked", {"A=1\n", 3, -1, 1}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Stream stream = c.stream;
        std::vector<char> buffer(profile::LoadCapacity, '\0');
        const profile::Loaded loaded = profile::Load(Stream::Read, &stream, buffer.data());
        EXPECT_EQ(loaded.failed, c.failed);
        EXPECT_EQ(loaded.size, c.size);
        EXPECT_EQ(std::string(buffer.data(), loaded.size), stream.text.substr(0, loaded.size));
    }
}

// The text each launcher prints after "LAUNCHER: FILE: " for a profile.
std::string Problem(const std::string& text)
{
    Stream stream{text, 7};
    std::vector<char> buffer(profile::LoadCapacity);
    const profile::Loaded loaded = profile::Load(Stream::Read, &stream, buffer.data());
    EXPECT_FALSE(loaded.failed);
    const profile::Outcome outcome = profile::Parse(
        buffer.data(), loaded.size, [](void*, const profile::Entry&) {}, nullptr);
    char why[1024];
    return std::string(why, profile::Describe(outcome, why, sizeof why));
}

TEST(ProfileLoad, TellsTheProblemAsTheLaunchersPrintIt)
{
    struct Case {
        std::string text;
        std::string problem;
    };
    const Case cases[] = {
        {"A=1\n# note\n\nB=x\n", ""},
        {"A=1\nnot a line\n", "line 2: not a NAME=VALUE line: not a line"},
        {"1A=x\n", "line 1: not a NAME=VALUE line: 1A=x"},
        {"=x\n", "line 1: not a NAME=VALUE line: =x"},
        {std::string("A=1\nB=x\0y\n", 10), "line 2: contains a NUL byte: B=x\\x00y"},
        {"A=\x83p\n", "line 1: not UTF-8 (save the profile as UTF-8): A=\\x83p"},
        {std::string("A\0=\0", 4), "saved as UTF-16; save it as UTF-8"},
        {std::string(profile::SizeLimit + 1, 'x'), "larger than 1 MiB; not a profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(Problem(c.text), c.problem);
    }
}

}  // namespace
