// Reading the process environment, with the lookup injectable for tests.
#pragma once

#include "runtime/text.h"

#include <functional>

namespace runtime {

// The value of a named variable, or the empty string when it is unset or empty.
using EnvironmentLookup = std::function<String(StringView name)>;

// The process environment under the host's rules: on POSIX, names are
// case-sensitive and a name containing '=' or NUL is never found; values
// decode through the ANSI code page.
String EnvironmentValue(StringView name);

const EnvironmentLookup& ProcessEnvironment();

}  // namespace runtime
