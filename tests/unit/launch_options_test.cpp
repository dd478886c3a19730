// The launchers' command line as the core reads it, for both launchers'
// argument types: a table of argument lists and what each comes to.
#include "ide/core/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::vector<std::string> args;  // after the launcher's own name
    bool usage;
    const char* envFile;  // nullptr for none
    int program;  // PROGRAM's index in argv, where there is no usage error
};

const Case Cases[] = {
    {{"prog"}, false, nullptr, 1},
    {{"prog", "a", "--env-file", "b"}, false, nullptr, 1},  // the program's own options are its own
    {{"--env-file", "p.env", "prog"}, false, "p.env", 3},
    {{"--env-file=p.env", "prog", "x"}, false, "p.env", 2},
    {{"--env-file=", "prog"}, false, "", 2},
    {{"--env-file", "a.env", "--env-file", "b.env", "prog"}, false, "b.env", 5},  // the last one counts
    {{"--", "-prog"}, false, nullptr, 2},
    {{"--env-file", "p.env", "--", "--env-file"}, false, "p.env", 4},
    {{""}, false, nullptr, 1},  // an empty PROGRAM is the caller's to refuse
    {{"--env-file", "--", "prog"}, false, "--", 3},  // FILE is taken as it stands
    {{}, true, nullptr, 0},
    {{"--"}, true, nullptr, 0},
    {{"--env-file"}, true, nullptr, 0},
    {{"--env-file", "p.env"}, true, nullptr, 0},
    {{"-x", "prog"}, true, nullptr, 0},
    {{"-", "prog"}, true, nullptr, 0},
    {{"--env", "p.env", "prog"}, true, nullptr, 0},
    {{"--env-files=p.env", "prog"}, true, nullptr, 0},
    {{"--help"}, true, nullptr, 0},
};

std::string Label(const Case& c)
{
    std::string label = "launcher";
    for (const std::string& arg : c.args) {
        label += " '" + arg + "'";
    }
    return label;
}

template <class Char>
void Check(const Case& c)
{
    std::vector<std::basic_string<Char>> text{std::basic_string<Char>(1, Char('L'))};
    for (const std::string& arg : c.args) {
        text.emplace_back(arg.begin(), arg.end());
    }
    std::vector<const Char*> argv;
    for (const auto& arg : text) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    const launch::Options<Char> options = launch::ParseOptions(int(text.size()), argv.data());
    ASSERT_EQ(options.usage, c.usage);
    if (c.usage) {
        return;
    }
    EXPECT_EQ(options.program, c.program);
    if (c.envFile) {
        ASSERT_NE(options.envFile, nullptr);
        EXPECT_EQ(std::basic_string<Char>(options.envFile),
                  std::basic_string<Char>(c.envFile, c.envFile + std::string(c.envFile).size()));
    } else {
        EXPECT_EQ(options.envFile, nullptr);
    }
}

TEST(LaunchOptions, ReadsEachArgumentListAlikeInBothLaunchers)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(Label(c));
        Check<char>(c);
        Check<wchar_t>(c);
    }
}

// FILE points into its argument, as the launchers pass it on unchanged.
TEST(LaunchOptions, GivesTheFileWithinItsArgument)
{
    const char* argv[] = {"L", "--env-file=x.env", "prog", nullptr};
    const auto options = launch::ParseOptions(3, argv);
    EXPECT_EQ(options.envFile, argv[1] + 11);
    const char* separate[] = {"L", "--env-file", "y.env", "prog", nullptr};
    EXPECT_EQ(launch::ParseOptions(4, separate).envFile, separate[2]);
}

}  // namespace
