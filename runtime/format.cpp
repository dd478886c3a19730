// Message formatting with the runtime's directives ("%d", "%1:d", "%0:s", "%%").
#include "runtime/format.h"

#include "runtime/exceptions.h"

#include <optional>

namespace runtime {
namespace {

// Expands a format string in one left-to-right pass: literal text is copied, and each directive is
// parsed, matched with an argument and rendered into a field that is padded to its width. The
// parse position and the index of the next argument carry over from one directive to the next, so
// an explicit index also shifts what later directives read. Number parsing advances the caller's
// position. A directive that cannot be honoured throws with the whole format text in the message,
// so the caller never receives a partly built result.
[[noreturn]] void Invalid(StringView format)
{
    throw EConvertError(u"Invalid format or argument in '" + String(format) + u"'");
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads a decimal number at pos; nothing when there is no digit there.
std::optional<std::size_t> ReadNumber(StringView format, std::size_t& pos)
{
    if (pos >= format.size() || !IsDigit(format[pos]))
        return std::nullopt;
    std::size_t value = 0;
    while (pos < format.size() && IsDigit(format[pos])) {
        // Widths and indexes beyond this are nonsense in a message.
        if (value > 100000)
            Invalid(format);
        // The limit is tested before each multiplication, so value never exceeds 100000 * 10 + 9
        // and cannot overflow.
        value = value * 10 + std::size_t(format[pos] - u'0');
        ++pos;
    }
    return value;
}

String Digits(std::uint64_t magnitude)
{
    String digits;
    // The loop runs at least once so that zero yields "0" and not an empty string. Digits come out
    // lowest first and go in at the front: 305 builds "5", "05", "305".
    do {
        digits.insert(digits.begin(), char16_t(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    return digits;
}

String FormatInteger(const FormatArg& arg, std::optional<std::size_t> precision)
{
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (arg.kind() == FormatArg::Kind::Signed) {
        const std::int64_t value = arg.AsSigned();
        negative = value < 0;
        // Negating in unsigned arithmetic keeps the most negative value exact.
        magnitude = negative ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
    } else {
        magnitude = arg.AsUnsigned();
    }
    String digits = Digits(magnitude);
    // Zeros are added before the sign, so the precision counts digits alone: -7 with precision 3
    // becomes "-007".
    if (precision && digits.size() < *precision)
        digits.insert(0, *precision - digits.size(), u'0');
    if (negative)
        digits.insert(digits.begin(), u'-');
    return digits;
}

}  // namespace

String Format(StringView format, std::span<const FormatArg> args)
{
    String out;
    out.reserve(format.size());
    std::size_t nextArg = 0;
    std::size_t pos = 0;
    while (pos < format.size()) {
        const std::size_t percent = format.find(u'%', pos);
        if (percent == StringView::npos) {
            out.append(format.substr(pos));
            break;
        }
        out.append(format.substr(pos, percent - pos));
        pos = percent + 1;
        if (pos < format.size() && format[pos] == u'%') {
            out.push_back(u'%');
            ++pos;
            continue;
        }

        // Digits before ':' are an argument index; otherwise they are read again as the width.
        const std::size_t specStart = pos;
        const std::optional<std::size_t> index = ReadNumber(format, pos);
        if (index && pos < format.size() && format[pos] == u':') {
            // Indexes count from zero, and the count goes on from here: after "%1:d" a plain "%d"
            // takes args[2].
            nextArg = *index;
            ++pos;
        } else {
            pos = specStart;
        }
        bool left = false;
        if (pos < format.size() && format[pos] == u'-') {
            left = true;
            ++pos;
        }
        // No width pads like a width of zero.
        const std::size_t width = ReadNumber(format, pos).value_or(0);
        // An absent precision stays distinct from zero, since "%.0s" cuts the text to nothing. A
        // '.' without digits is malformed, unlike a missing width.
        std::optional<std::size_t> precision;
        if (pos < format.size() && format[pos] == u'.') {
            ++pos;
            precision = ReadNumber(format, pos);
            if (!precision)
                Invalid(format);
        }
        // Both reads below depend on this check: a format such as "abc%" or "%5" ends before its
        // type character, and an index may lie beyond the arguments.
        if (pos >= format.size() || nextArg >= args.size())
            Invalid(format);
        const FormatArg& arg = args[nextArg++];
        const char16_t type = format[pos++];

        String field;
        if (type == u'd' || type == u'D') {
            if (arg.kind() == FormatArg::Kind::Text)
                Invalid(format);
            field = FormatInteger(arg, precision);
        } else if (type == u's' || type == u'S') {
            if (arg.kind() != FormatArg::Kind::Text)
                Invalid(format);
            StringView text = arg.AsText();
            // Precision counts UTF-16 units here: "%.3s" with "abcdef" gives "abc".
            if (precision && text.size() > *precision)
                text = text.substr(0, *precision);
            field = String(text);
        } else {
            Invalid(format);
        }

        // The comparison keeps the unsigned subtraction from wrapping. A field longer than the
        // width goes out whole; "%5d" with 42 gets three spaces.
        const std::size_t padding = field.size() < width ? width - field.size() : 0;
        if (!left)
            out.append(padding, u' ');
        out.append(field);
        if (left)
            out.append(padding, u' ');
    }
    return out;
}

}  // namespace runtime
