// Resolving the IDE's root-directory macro in a path.
#pragma once

#include "runtime/environment.h"

namespace rootmacro {

// Replaces $(DELPHI) by the DELPHI variable when the source mentions DELPHI,
// else $(BDS) by BDS when it mentions BDS; a blank variable changes nothing.
runtime::String ResolveRootMacro(runtime::StringView source,
                                 const runtime::EnvironmentLookup& lookup = runtime::ProcessEnvironment());

}  // namespace rootmacro
