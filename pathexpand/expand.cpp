// Expanding $(NAME) macros in a path, segment by segment, from the environment.
#include "pathexpand/expand.h"

#include "runtime/header_fields.h"
#include "runtime/header_scan.h"
#include "runtime/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace pathexpand {
namespace {

using runtime::String;
using runtime::StringView;

constexpr runtime::CharSet Separators(u")");
constexpr runtime::CharSet Whitespace(u"$(/\\");

bool IsBlank(StringView text)
{
    for (char16_t c : text)
        if (c >= 33)
            return false;
    return true;
}

std::uint64_t Load4(const char16_t* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Only a '%' can make decoding fail. Four units at a time: a unit of
// word ^ pattern is zero exactly where the text holds a '%'.
bool HasPercent(StringView text)
{
    constexpr std::uint64_t Percents = 0x0025002500250025, Ones = 0x0001000100010001, Highs = 0x8000800080008000;
    const char16_t* p = text.data();
    std::size_t left = text.size();
    for (; left >= 8; p += 8, left -= 8) {
        const std::uint64_t a = Load4(p) ^ Percents, b = Load4(p + 4) ^ Percents;
        if (((a - Ones) & ~a & Highs) | ((b - Ones) & ~b & Highs))
            return true;
    }
    for (; left > 0; ++p, --left)
        if (*p == u'%')
            return true;
    return false;
}

// Names are short and compared once for every segment: whole words, the
// last one overlapping, and no loop over the units left.
[[gnu::always_inline]] inline bool Equal(StringView a, StringView b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    for (std::size_t i = 0; i + 4 < n; i += 4)
        if (Load4(a.data() + i) != Load4(b.data() + i))
            return false;
    return Load4(a.data() + n - 4) == Load4(b.data() + n - 4);
}

// The environment stays as it is for the length of one call, and a path
// names the same few variables over and over: a handful of answers are kept,
// each with the name that followed it last time, which is usually the next
// one asked for.
class LookupCache {
public:
    explicit LookupCache(const runtime::EnvironmentLookup& lookup) : lookup_(lookup) { }

    // The value of name with a path delimiter in front of it.
    const String& operator()(StringView name)
    {
        if (predicted_ < entries_.size() && Equal(entries_[predicted_].name, name))
            return Hit(predicted_);
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (Equal(entries_[i].name, name))
                return Hit(i);
        if (entries_.size() < Capacity) {
            entries_.push_back({String(name), Delimited(lookup_(name)), None});
            return Hit(entries_.size() - 1);
        }
        previous_ = predicted_ = None;
        scratch_ = Delimited(lookup_(name));
        return scratch_;
    }

private:
    static constexpr std::size_t Capacity = 16;
    static constexpr std::size_t None = Capacity;
    struct Entry {
        String name;
        String value;
        std::size_t next;
    };

    static String Delimited(const String& value)
    {
        String delimited;
        delimited.reserve(value.size() + 1);
        delimited.push_back(runtime::PathDelim);
        return delimited.append(value);
    }

    const String& Hit(std::size_t i)
    {
        if (previous_ != None)
            entries_[previous_].next = i;
        previous_ = i;
        predicted_ = entries_[i].next;
        return entries_[i].value;
    }

    const runtime::EnvironmentLookup& lookup_;
    std::vector<Entry> entries_;
    std::size_t previous_ = None;
    std::size_t predicted_ = None;
    String scratch_;
};

// Step 4 of the expansion, one segment at a time.
class Joiner {
public:
    Joiner(const runtime::EnvironmentLookup& lookup, std::size_t sourceSize) : valueOf_(lookup) { Reserve(sourceSize); }

    [[gnu::always_inline]] void Add(std::size_t position, StringView segment)
    {
        if (IsBlank(segment))
            return;
        const String& delimitedValue = valueOf_(segment);
        if (delimitedValue.size() > 1) {
            if (position == 0)
                result_.append(delimitedValue, 1);
            else
                AppendDelimited(delimitedValue);
        } else if (!result_.empty()) {
            if (result_.back() != runtime::PathDelim)
                result_.push_back(runtime::PathDelim);
            result_.append(segment);
        } else {
            result_.append(segment);
        }
    }

    // Values are usually longer than their names. Growing a result of tens
    // of megabytes by doubling would copy it and touch twice the memory, so
    // once a part of the source is done the rest is extrapolated; never
    // beyond one doubling, in case the rest is much shorter.
    void Extrapolate(std::size_t done, std::size_t total)
    {
        if (done != 0)
            Reserve(std::min(result_.size() / done * total / 8 * 9, 2 * result_.capacity()));
    }

    String Take() { return std::move(result_); }

private:
    void Reserve(std::size_t units)
    {
        const char16_t* before = result_.data();
        result_.reserve(units);
        if (result_.data() != before)
            runtime::AdviseLargeBuffer(result_.data(), result_.capacity() * sizeof(char16_t));
    }

    // IncludeTrailingPathDelimiter in place, from a part that has the
    // delimiter in front: rebuilding the result for every part would make
    // long sources quadratic.
    void AppendDelimited(const String& delimitedPart)
    {
        if (!result_.empty() && result_.back() == runtime::PathDelim)
            result_.append(delimitedPart, 1);
        else
            result_.append(delimitedPart);
    }

    LookupCache valueOf_;
    String result_;
};

// A source without '%' cannot fail, so its segments can be expanded as they
// are cut, with no list of them: the lookups still all come after any
// failure would have been raised.
String ExpandWhileScanning(StringView trimmed, const runtime::EnvironmentLookup& lookup,
                           const runtime::CodePage& codePage)
{
    Joiner joiner(lookup, trimmed.size());
    constexpr std::size_t LongSource = 1 << 16;
    std::size_t position = 0;
    std::size_t checkpoint = trimmed.size() >= LongSource ? trimmed.size() / 16 : trimmed.size();
    runtime::ScanHeaderFields(Separators, Whitespace, trimmed, [&](StringView field, bool plain) {
        const std::size_t offset = std::size_t(field.data() - trimmed.data());
        if (offset >= checkpoint) {
            joiner.Extrapolate(offset, trimmed.size());
            checkpoint = trimmed.size();
        }
        if (plain)
            joiner.Add(position++, field);
        else
            joiner.Add(position++, runtime::UrlDecode(field, codePage));
    });
    return joiner.Take();
}

}  // namespace

String ExpandPathMacros(StringView source, const runtime::EnvironmentLookup& lookup, const runtime::CodePage& codePage)
{
    const StringView trimmed = runtime::TrimmedView(source);
    if (runtime::KeepsAscii(codePage) && !HasPercent(trimmed))
        return ExpandWhileScanning(trimmed, lookup, codePage);

    runtime::FieldList segments;
    runtime::ExtractHeaderFields(Separators, Whitespace, trimmed, segments, false, codePage);
    Joiner joiner(lookup, trimmed.size());
    const std::size_t checkpoint = segments.size() >= 4096 ? segments.size() / 16 : 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i == checkpoint)
            joiner.Extrapolate(i, segments.size());
        joiner.Add(i, segments[i]);
    }
    return joiner.Take();
}

}  // namespace pathexpand
