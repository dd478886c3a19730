// The launchers' command line, [--env-file FILE] PROGRAM [ARGS...], read the
// same way by both: over char on Linux, wchar_t on Windows.
#pragma once

namespace launch {

template <class Char>
struct Options {
    bool usage = false;  // the command line is wrong: print the usage, status 2
    const Char* envFile = nullptr;  // the profile named, or nullptr for the default
    int program = 0;  // argv[program] is PROGRAM, the rest its arguments
};

namespace options_detail {

// Whether text starts with the ASCII prefix; how far it reaches in *end.
template <class Char>
bool StartsWith(const Char* text, const char* prefix, const Char** end)
{
    for (; *prefix; ++text, ++prefix) {
        if (*text != static_cast<Char>(*prefix)) {
            return false;
        }
    }
    *end = text;
    return true;
}

template <class Char>
bool Is(const Char* text, const char* ascii)
{
    const Char* end = nullptr;
    return StartsWith(text, ascii, &end) && *end == 0;
}

}  // namespace options_detail

// Options up to the first argument that is not one (or after --); an unknown
// option, --env-file without its FILE, or no PROGRAM is a usage error.
template <class Char>
Options<Char> ParseOptions(int argc, const Char* const* argv)
{
    using options_detail::Is;
    using options_detail::StartsWith;
    Options<Char> options;
    int i = 1;
    for (; i < argc; ++i) {
        const Char* arg = argv[i];
        const Char* value = nullptr;
        if (Is(arg, "--env-file")) {
            if (i + 1 >= argc) {
                options.usage = true;
                return options;
            }
            options.envFile = argv[++i];
        } else if (StartsWith(arg, "--env-file=", &value)) {
            options.envFile = value;
        } else if (Is(arg, "--")) {
            ++i;
            break;
        } else if (arg[0] == '-') {
            options.usage = true;
            return options;
        } else {
            break;
        }
    }
    options.usage = i >= argc;
    options.program = i;
    return options;
}

}  // namespace launch
