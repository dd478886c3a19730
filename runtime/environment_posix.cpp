// Environment lookup on POSIX: names and values are locale-encoded bytes.
#include "runtime/environment.h"

#include "runtime/codepage.h"

#include <cstring>

extern char** environ;

namespace runtime {

String EnvironmentValue(StringView name)
{
    if (name.empty() || name.find(u'=') != StringView::npos || name.find(u'\0') != StringView::npos)
        return {};
    // A name that the locale cannot spell exactly cannot name any variable.
    const std::optional<std::string> key = ToAnsiExact(name);
    if (!key)
        return {};
    const char first = (*key)[0];
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* text = *entry;
        // The first byte rules out nearly every entry without a full compare.
        if (text[0] == first && std::strncmp(text, key->data(), key->size()) == 0 && text[key->size()] == '=')
            return FromAnsi(text + key->size() + 1);
    }
    return {};
}

const EnvironmentLookup& ProcessEnvironment()
{
    static const EnvironmentLookup lookup = [](StringView name) { return EnvironmentValue(name); };
    return lookup;
}

}  // namespace runtime
