// Resolving the IDE's root-directory macro in a path.
#include "rootmacro/resolve.h"

namespace rootmacro {

runtime::String ResolveRootMacro(runtime::StringView source, const runtime::EnvironmentLookup& lookup)
{
    struct Root {
        runtime::StringView variable;
        runtime::StringView macro;
    };
    static constexpr Root roots[] = {{u"DELPHI", u"$(DELPHI)"}, {u"BDS", u"$(BDS)"}};
    for (const Root& root : roots) {
        if (!runtime::Contains(source, root.variable))
            continue;
        // Only the first root the text names is tried, even when it is blank.
        const runtime::String value = lookup(root.variable);
        if (runtime::Trim(value).empty())
            return runtime::String(source);
        return runtime::ReplaceAllIgnoreCase(source, root.macro, value);
    }
    return runtime::String(source);
}

}  // namespace rootmacro
