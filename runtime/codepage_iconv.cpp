// ANSI code page conversion through the C library's iconv.
#include "runtime/codepage.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <memory>
#include <stdexcept>

namespace runtime {
namespace {

// Converts between UTF-16 and a named character set by feeding the text to iconv one output buffer
// at a time. Encoding and decoding both take a cached descriptor, reset it, and hand Convert a
// callback that writes a replacement for input iconv refuses. The exact form is also checked by
// decoding the result again.
constexpr const char* Utf16Native =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    "UTF-16BE";
#else
    "UTF-16LE";
#endif

// One descriptor per direction and code page, opened once per thread.
class Converter {
public:
    Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str()))
    {
        // iconv_open signals failure with -1, not null. Throwing here keeps the destructor from
        // running, so iconv_close does not get the bad descriptor.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::invalid_argument("unknown code page: " + (to == Utf16Native ? from : to));
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    iconv_t Reset()
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return cd_;
    }

private:
    iconv_t cd_;
};

Converter& ConverterFor(const std::string& to, const std::string& from)
{
    // A descriptor carries shift state, so threads must not share one; the cache keeps it open
    // until the thread ends.
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Converter>> cache;
    auto& slot = cache[{to, from}];
    if (!slot)
        slot = std::make_unique<Converter>(to, from);
    return *slot;
}

std::size_t UnitsOfOneCharacter(StringView text, std::size_t at)
{
    const char16_t c = text[at];
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF)
        return 2;
    return 1;
}

// Converts with iconv; on a character it cannot take, calls onFailure with the
// input position and lets it say how many input bytes to skip (always > 0).
template <class OnFailure>
void Convert(iconv_t cd, const char* in, std::size_t inBytes, std::string& out, OnFailure onFailure)
{
    char* inPtr = const_cast<char*>(in);
    std::size_t inLeft = inBytes;
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<std::size_t>(-1))
            continue;
        // The buffer was full and has just been emptied into out; inPtr has moved on, so the next
        // round resumes there.
        if (errno == E2BIG)
            continue;
        const std::size_t skip = onFailure(static_cast<std::size_t>(inPtr - in), out);
        inPtr += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // Writes the closing shift sequence of a stateful character set such as ISO-2022-JP.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, sizeof buffer - outLeft);
}

std::string Encode(StringView text, const CodePage& codePage, bool* lossy)
{
    Converter& converter = ConverterFor(codePage.name + "//TRANSLIT", Utf16Native);
    std::string out;
    out.reserve(text.size());
    Convert(converter.Reset(), reinterpret_cast<const char*>(text.data()), text.size() * 2, out,
            [&](std::size_t at, std::string& sink) {
                if (lossy)
                    *lossy = true;
                sink.push_back('?');
                // Convert counts bytes, text counts units: byte 6 is unit 3, and a surrogate pair
                // there skips 4 bytes.
                return UnitsOfOneCharacter(text, at / 2) * 2;
            });
    return out;
}

}  // namespace

const CodePage& SystemAnsiCodePage()
{
    static const CodePage codePage = [] {
        CodePage cp{"ANSI_X3.4-1968"};
        if (locale_t user = newlocale(LC_CTYPE_MASK, "", locale_t(0))) {
            // The name must be copied before freelocale, which may invalidate the string it comes
            // from.
            cp.name = nl_langinfo_l(CODESET, user);
            freelocale(user);
        }
        return cp;
    }();
    return codePage;
}

std::string ToAnsi(StringView text, const CodePage& codePage)
{
    return Encode(text, codePage, nullptr);
}

std::optional<std::string> ToAnsiExact(StringView text, const CodePage& codePage)
{
    bool lossy = false;
    std::string bytes = Encode(text, codePage, &lossy);
    // A character that //TRANSLIT replaced does not reach the callback, so lossy stays false; only
    // the way back shows it, as when an arrow written as "->" returns as two characters.
    if (lossy || FromAnsi(bytes, codePage) != text)
        return std::nullopt;
    return bytes;
}

String FromAnsi(std::string_view bytes, const CodePage& codePage)
{
    Converter& converter = ConverterFor(Utf16Native, codePage.name);
    std::string raw;
    raw.reserve(bytes.size() * 2);
    Convert(converter.Reset(), bytes.data(), bytes.size(), raw, [](std::size_t, std::string& sink) {
        const char16_t replacement = 0xFFFD;
        sink.append(reinterpret_cast<const char*>(&replacement), 2);
        // Skipping a single byte lets decoding pick up again at the very next one.
        return std::size_t{1};
    });
    String out(raw.size() / 2, u'\0');
    raw.copy(reinterpret_cast<char*>(out.data()), out.size() * 2);
    return out;
}

}  // namespace runtime
