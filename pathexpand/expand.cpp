#include "pathexpand/expand.h"

#include "runtime/header_fields.h"

#include <algorithm>
#include <utility>
#include <vector>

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

// The environment stays as it is for the length of one call, and a path
// names the same few variables over and over: a handful of answers are kept.
class LookupCache {
public:
    explicit LookupCache(const runtime::EnvironmentLookup& lookup) : lookup_(lookup) {}

    const String& operator()(StringView name)
    {
        for (const auto& [known, value] : entries_)
            if (known == name)
                return value;
        if (entries_.size() < Capacity)
            return entries_.emplace_back(String(name), lookup_(name)).second;
        scratch_ = lookup_(name);
        return scratch_;
    }

private:
    static constexpr std::size_t Capacity = 16;
    const runtime::EnvironmentLookup& lookup_;
    std::vector<std::pair<String, String>> entries_;
    String scratch_;
};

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
    LookupCache valueOf(lookup);
    String result;
    result.reserve(trimmed.size());
    const std::size_t checkpoint = segments.size() >= 4096 ? segments.size() / 16 : 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i == checkpoint && i != 0)
            result.reserve(std::min(result.size() / i * segments.size() / 8 * 9, 2 * result.capacity()));
        const StringView segment = segments[i];
        if (runtime::TrimmedView(segment).empty())
            continue;
        const String& value = valueOf(segment);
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
