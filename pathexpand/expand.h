// Expands "$(NAME)" macros in a path from the environment.
#pragma once

#include "runtime/codepage.h"
#include "runtime/environment.h"
#include "runtime/text.h"

namespace pathexpand {

// Splits the trimmed source at ')' (skipping '$', '(', '/' and '\' where a
// part starts), URL-decodes every part through codePage, and joins the parts
// with backslashes: a part naming a set variable becomes its value, any other
// part stays as it is. Throws runtime::EUrlEncodingError or
// runtime::EConvertError on a malformed '%' escape, before any lookup, and
// std::invalid_argument for a code page the host does not know.
runtime::String ExpandPathMacros(runtime::StringView source,
                                 const runtime::EnvironmentLookup& lookup = runtime::ProcessEnvironment(),
                                 const runtime::CodePage& codePage = runtime::SystemAnsiCodePage());

}  // namespace pathexpand
