#include "pathexpand/expand.h"

#include "runtime/header_fields.h"

#include <algorithm>

namespace pathexpand {
namespace {

using runtime::String;
using runtime::StringView;

// IncludeTrailingPathDelimiter in place: rebuilding the result for every
// part would make long sources quadratic.
void AppendDelimited(String& result, StringView part)
{
    if (result.empty() || result.back() != runtime::PathDelim)
        result.push_back(runtime::PathDelim);
    result.append(part);
}

}  // namespace

String ExpandPathMacros(StringView source, const runtime::EnvironmentLookup& lookup,
                        const runtime::CodePage& codePage)
{
    static constexpr runtime::CharSet separators(u")");
    static constexpr runtime::CharSet whitespace(u"$(/\\");

    const StringView trimmed = runtime::TrimmedView(source);
    runtime::FieldList segments;
    runtime::ExtractHeaderFields(separators, whitespace, trimmed, segments, false, codePage);

    // Values are usually longer than their names. Growing a result of tens
    // of megabytes by doubling would copy it and touch twice the memory, so
    // once a sixteenth of the parts is done the rest is extrapolated; never
    // beyond one doubling, in case the rest is much shorter.
    String result;
    result.reserve(trimmed.size());
    const std::size_t checkpoint = segments.size() >= 4096 ? segments.size() / 16 : 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i == checkpoint && i != 0)
            result.reserve(std::min(result.size() / i * segments.size() / 8 * 9, 2 * result.capacity()));
        const StringView segment = segments[i];
        if (runtime::TrimmedView(segment).empty())
            continue;
        const String value = lookup(segment);
        if (!value.empty()) {
            if (i == 0)
                result.append(value);
            else
                AppendDelimited(result, value);
        } else if (!result.empty()) {
            AppendDelimited(result, segment);
        } else {
            result.append(segment);
        }
    }
    return result;
}

}  // namespace pathexpand
