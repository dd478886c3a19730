// Reports what a debugger recipe gave it: the level its first constructor saw,
// the level in main, each argument and each environment entry in hex. It
// exports the byte alone and writes its report with one write(2), to its
// output or to the file RECIPE_PROBE_REPORT names.
#include "shell/shell.h"

#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

unsigned char LevelAtStart = 0xff;

// The program's first own code: a level set only at main shows here as 0.
__attribute__((constructor(101))) void NoteLevelAtStart() { LevelAtStart = debugger_notification_level; }

char Report[1 << 16];
size_t ReportLength = 0;

void Append(const char* text)
{
    for (; *text && ReportLength < sizeof Report; ++text) {
        Report[ReportLength++] = *text;
    }
}

void AppendHexLine(const char* tag, const char* value)
{
    static const char Digits[] = "0123456789abcdef";
    Append(tag);
    for (; *value; ++value) {
        const char pair[] = {Digits[static_cast<unsigned char>(*value) >> 4], Digits[*value & 15], 0};
        Append(pair);
    }
    Append("\n");
}

}  // namespace

int main(int argc, char* argv[], char* envp[])
{
    const char levels[] = {'L',
                           'E',
                           'V',
                           'E',
                           'L',
                           '=',
                           static_cast<char>('0' + LevelAtStart % 10),
                           ' ',
                           static_cast<char>('0' + debugger_notification_level % 10),
                           '\n',
                           0};
    Append(levels);
    for (int i = 1; i < argc; ++i) {
        AppendHexLine("ARG=", argv[i]);
    }
    for (char** entry = envp; *entry; ++entry) {
        AppendHexLine("ENV=", *entry);
    }
    Append("END\n");
    // A front end that shows the program in a terminal of its own (Vim, Emacs)
    // gets the report in a file as well.
    int out = 1;
    if (const char* file = getenv("RECIPE_PROBE_REPORT")) {
        out = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) {
            return 124;
        }
    }
    for (size_t done = 0; done < ReportLength;) {
        const ssize_t written = write(out, Report + done, ReportLength - done);
        if (written <= 0) {
            return 125;
        }
        done += static_cast<size_t>(written);
    }
    return (argc - 1) & 0x7f;
}
