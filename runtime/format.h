// Message formatting with the runtime's directives, so that resource texts
// written for it ("%d", "%1:d", "%0:s", "%%") can be used unchanged.
#pragma once

#include "runtime/text.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace runtime {

class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Text };

    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
             !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>) FormatArg(T value)
    {
        if constexpr (std::signed_integral<T>) {
            kind_ = Kind::Signed;
            signed_ = value;
        } else {
            kind_ = Kind::Unsigned;
            unsigned_ = value;
        }
    }
    // The text is referenced, not copied: arguments live for the Format call.
    FormatArg(StringView text) : kind_(Kind::Text), text_(text) { }
    FormatArg(const String& text) : FormatArg(StringView(text)) { }
    FormatArg(const char16_t* text) : FormatArg(StringView(text)) { }

    Kind kind() const { return kind_; }
    std::int64_t AsSigned() const { return signed_; }
    std::uint64_t AsUnsigned() const { return unsigned_; }
    StringView AsText() const { return text_; }

private:
    Kind kind_ = Kind::Signed;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    StringView text_;
};

// Directives: "%%" for a percent sign, otherwise
//   "%" [index ":"] ["-"] [width] ["." precision] type
// with type 'd' (integer; precision = minimum digits) or 's' (text; precision
// = maximum characters), either case. An index picks the argument and the
// directives after it continue from the next one. Width pads with spaces, on
// the right when '-' is given. A malformed directive, a missing argument or
// one of the wrong kind throws EConvertError.
String Format(StringView format, std::span<const FormatArg> args);

inline String Format(StringView format, std::initializer_list<FormatArg> args)
{
    return Format(format, std::span<const FormatArg>(args.begin(), args.size()));
}

}  // namespace runtime
