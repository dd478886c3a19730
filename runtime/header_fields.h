// Splitting header-style field lists ("a=1, b=\"x, y\"") into fields, each
// URL-decoded through the ANSI code page.
#pragma once

#include "runtime/codepage.h"
#include "runtime/text.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace runtime {

// A set of characters up to U+00FF; anything above is never a member.
class CharSet {
public:
    constexpr CharSet() = default;
    constexpr CharSet(StringView members)
    {
        for (char16_t c : members)
            Add(c);
    }

    constexpr CharSet& Add(char16_t c)
    {
        if (c <= 0xFF)
            bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
        return *this;
    }
    constexpr bool Contains(char16_t c) const { return c <= 0xFF && (bits_[c >> 6] >> (c & 63)) & 1; }

private:
    std::array<std::uint64_t, 4> bits_{};
};

// The fields of one text. A field that decodes to itself is kept as a view
// of that text (a long path has a million fields, and copying each would
// double its memory), so the list must not outlive the text it was filled
// from; decoded fields and those added with push_back are owned by the list.
class FieldList {
public:
    FieldList() = default;
    // A copy would view the original's owned fields.
    FieldList(const FieldList&) = delete;
    FieldList& operator=(const FieldList&) = delete;
    FieldList(FieldList&&) = default;
    FieldList& operator=(FieldList&&) = default;

    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }
    StringView operator[](std::size_t i) const { return fields_[i]; }

    void push_back(String field)
    {
        owned_.push_back(std::move(field));
        fields_.push_back(owned_.back());
    }
    // The caller keeps the viewed text alive for as long as the list.
    void push_back_view(StringView field) { fields_.push_back(field); }

    void clear()
    {
        fields_.clear();
        owned_.clear();
    }

private:
    // Grows without moving what it holds: no copying, no peak of two buffers.
    std::deque<StringView> fields_;
    // A deque never moves its elements, so views of them stay valid.
    std::deque<String> owned_;
};

// Appends the fields of content to fields. The text ends at its first U+0000.
// Separators end a field; whitespace, CR and LF are skipped where a field
// starts. A double quote opens a part in which nothing but the closing quote
// or the end of the text ends the field. A field that begins with a quote is
// the text between the quotes, and what follows the closing quote starts the
// next field; a closing quote that did not open the field stays in it and the
// character after it belongs to no field. With stripQuotes, the quotes left in
// a field are removed before decoding. Every field is passed through
// UrlDecode before it is appended, so a malformed escape throws and the
// fields appended so far stay in the list. Fields may be views of content,
// which must outlive the list.
void ExtractHeaderFields(const CharSet& separators, const CharSet& whitespace, StringView content, FieldList& fields,
                         bool stripQuotes, const CodePage& codePage = SystemAnsiCodePage());

// Decodes "+" and "%XX" over the ANSI form of text and converts the bytes
// back. "%%" is a percent sign. A '%' with fewer than two bytes after it throws
// EUrlEncodingError, one followed by a non-hex byte throws EConvertError;
// both give the 0-based byte offset, in the ANSI form, just after the '%'.
String UrlDecode(StringView text, const CodePage& codePage = SystemAnsiCodePage());

}  // namespace runtime
