// Environment lookup on Windows: GetEnvironmentVariableW, which matches names
// without regard to case.
#include "runtime/environment.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace runtime {

String EnvironmentValue(StringView name)
{
    // A NUL would cut the name short and find a different variable.
    if (name.empty() || name.find(u'\0') != StringView::npos)
        return {};
    const std::wstring key(name.begin(), name.end());
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0)
            return {};
        if (length < value.size()) {
            value.resize(length);
            return String(value.begin(), value.end());
        }
        // Too small: length is the size needed, terminator included. The value
        // may grow between calls, so ask again.
        value.assign(length, L'\0');
    }
}

const EnvironmentLookup& ProcessEnvironment()
{
    static const EnvironmentLookup lookup = [](StringView name) { return EnvironmentValue(name); };
    return lookup;
}

}  // namespace runtime
