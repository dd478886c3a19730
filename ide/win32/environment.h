// The program's environment on Windows: the caller's with the profile over it.
#pragma once

#include "system.h"

#include <map>
#include <vector>

namespace launch {

// Names compare as Windows compares them: without regard to case.
struct NameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};
using Environment = std::map<std::wstring, std::wstring, NameLess>;

// The profile at path read to its end, whatever it is (a file, a pipe), and
// parsed by the core idelaunch-run uses; false, with a message, where it
// cannot be read or is malformed.
bool ReadProfile(const std::wstring& path, Environment& into);

Environment CurrentEnvironment();

// As CreateProcessW takes it: NAME=VALUE\0... \0.
std::vector<wchar_t> EnvironmentBlock(const Environment& environment);

}  // namespace launch
