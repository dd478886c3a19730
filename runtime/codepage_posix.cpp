// ANSI code page conversion on POSIX: Windows' own rules for the character
// sets that are Windows code pages, the C library's iconv for the others.
#include "runtime/codepage.h"

#include "runtime/codepage_best_fit.h"
#include "runtime/codepage_windows_converter.h"
#include "runtime/utf16.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace runtime {
namespace {

constexpr const char* Utf16Native =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    "UTF-16BE";
#else
    "UTF-16LE";
#endif

class Converter {
public:
    Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str()))
    {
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

// Both directions of one code page, opened on first use and kept per thread;
// callers convert many short texts, so finding the state must not allocate.
struct CodePageState {
    explicit CodePageState(std::string n) : name(std::move(n)), windows(WindowsConverter::ForName(name)) { }

    Converter& Encoder()
    {
        if (!encoder)
            encoder = std::make_unique<Converter>(name, Utf16Native);
        return *encoder;
    }
    Converter& Decoder()
    {
        if (!decoder)
            decoder = std::make_unique<Converter>(Utf16Native, name);
        return *decoder;
    }

    std::string name;
    // Set for a Windows code page; iconv is then never opened.
    std::unique_ptr<WindowsConverter> windows;
    std::unique_ptr<Converter> encoder;
    std::unique_ptr<Converter> decoder;
    // Unknown until first asked: whether ASCII text converts unit for byte.
    int asciiCompatible = -1;
    // What each character the code page lacks became, worked out once.
    std::unordered_map<char32_t, std::string> substitutes;
};

CodePageState& StateFor(const CodePage& codePage)
{
    thread_local std::vector<std::unique_ptr<CodePageState>> states;
    thread_local CodePageState* last = nullptr;
    if (last && last->name == codePage.name)
        return *last;
    for (auto& state : states) {
        if (state->name == codePage.name) {
            last = state.get();
            return *state;
        }
    }
    states.push_back(std::make_unique<CodePageState>(codePage.name));
    last = states.back().get();
    return *last;
}

std::size_t UnitsOfOneCharacter(StringView text, std::size_t at) { return PairStartsAt(text, at) ? 2 : 1; }

// Writes what returns a stateful code page to its initial state.
void Flush(iconv_t cd, std::string& out)
{
    char buffer[64];
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, sizeof buffer - outLeft);
}

// Converts with iconv; on a character it cannot take, calls onFailure with the
// input position and the bytes left there and lets it say how many to skip
// (0 when iconv itself stepped over the bad sequence; never more than left).
// After a failure the C library converts again what it had read ahead, to
// find where it stopped, so a text full of failures would cost a read-ahead
// each; the input goes in small pieces while failures are near, in ever
// larger ones when they are not.
template <class OnFailure>
void Convert(iconv_t cd, const char* in, std::size_t inBytes, std::string& out, OnFailure onFailure)
{
    constexpr std::size_t SmallPiece = 16;
    char* inPtr = const_cast<char*>(in);
    std::size_t inLeft = inBytes;
    std::size_t piece = inBytes;
    char buffer[4096];
    while (inLeft > 0) {
        std::size_t pieceLeft = std::min(piece, inLeft);
        const std::size_t taken = pieceLeft;
        std::size_t rc = 0;
        do {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            rc = iconv(cd, &inPtr, &pieceLeft, &outPtr, &outLeft);
            out.append(buffer, sizeof buffer - outLeft);
        } while (rc == static_cast<std::size_t>(-1) && errno == E2BIG);
        const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
        inLeft -= taken - pieceLeft;
        if (error == 0 || (error == EINVAL && pieceLeft < inLeft)) {
            // The piece went through, or it ends inside a character that
            // the rest of the input completes.
            piece = std::max(piece, SmallPiece) * 2;
            continue;
        }
        // Back to the initial shift state, so that what onFailure appends
        // (itself converted from that state) reads right.
        Flush(cd, out);
        // Some of the C library's converters (UHC/CP949) step over an invalid
        // pair before they report it, so the failure can lie at the end.
        const std::size_t skip = std::min(onFailure(static_cast<std::size_t>(inPtr - in), inLeft, out), inLeft);
        inPtr += skip;
        inLeft -= skip;
        piece = SmallPiece;
    }
    Flush(cd, out);
}

// The longest invalid sequence a converter of the C library steps over at once.
constexpr std::size_t LongestStep = 4;

// Whether iconv, from its initial state, steps over all of bytes and only
// then reports them invalid, as some converters do with an invalid pair.
bool StepsOver(iconv_t cd, std::string_view bytes)
{
    char buffer[64];
    char* inPtr = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool invalid =
        iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) && errno == EILSEQ;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return invalid && inLeft == 0 && outLeft == sizeof buffer;
}

char32_t CharacterAt(StringView text, std::size_t at, std::size_t units)
{
    return units == 2 ? CombineSurrogates(text[at], text[at + 1]) : text[at];
}

// The bytes of one character when the code page holds it exactly.
std::optional<std::string> EncodeOne(iconv_t cd, char16_t c)
{
    char* in = reinterpret_cast<char*>(&c);
    std::size_t inLeft = sizeof c;
    char buffer[16];
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
        return std::nullopt;
    return std::string(buffer, sizeof buffer - outLeft);
}

// Exactly one character for one the code page lacks: its best fit when the
// code page holds that, else the default character '?'.
const std::string& SubstituteFor(CodePageState& state, char32_t c)
{
    auto known = state.substitutes.find(c);
    if (known != state.substitutes.end())
        return known->second;
    iconv_t cd = state.Encoder().Reset();
    std::optional<std::string> bytes;
    if (const char16_t fit = BestFitFor(c))
        bytes = EncodeOne(cd, fit);
    if (!bytes)
        bytes = EncodeOne(cd, u'?');
    if (!bytes)
        bytes = "?";
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return state.substitutes.emplace(c, std::move(*bytes)).first->second;
}

std::string EncodeWithIconv(StringView text, CodePageState& state, bool* lossy)
{
    std::string out;
    out.reserve(text.size());
    Convert(state.Encoder().Reset(), reinterpret_cast<const char*>(text.data()), text.size() * 2, out,
            [&](std::size_t at, std::size_t, std::string& sink) {
                if (lossy)
                    *lossy = true;
                const std::size_t unit = at / 2;
                const std::size_t units = UnitsOfOneCharacter(text, unit);
                sink += SubstituteFor(state, CharacterAt(text, unit, units));
                return units * 2;
            });
    return out;
}

String DecodeWithIconv(std::string_view bytes, CodePageState& state)
{
    std::string raw;
    raw.reserve(bytes.size() * 2);
    iconv_t cd = state.Decoder().Reset();
    // Where the last failure was dealt with: bytes before it are never taken
    // for ones that iconv stepped over.
    std::size_t handled = 0;
    Convert(cd, bytes.data(), bytes.size(), raw, [&](std::size_t at, std::size_t, std::string& sink) {
        const char16_t replacement = 0xFFFD;
        sink.append(reinterpret_cast<const char*>(&replacement), 2);
        // A normal converter stops at the start of an invalid sequence, so
        // the bytes before it convert; one that stepped over them does not.
        bool steppedOver = false;
        for (std::size_t length = 2; length <= LongestStep && at >= handled + length && !steppedOver; ++length)
            steppedOver = StepsOver(cd, bytes.substr(at - length, length));
        const std::size_t skip = steppedOver ? 0 : 1;
        handled = at + skip;
        return skip;
    });
    String out(raw.size() / 2, u'\0');
    raw.copy(reinterpret_cast<char*>(out.data()), out.size() * 2);
    return out;
}

// Asks iconv itself, one character at a time and all together, so that code
// pages where an ASCII byte shifts state or means something else (UTF-7,
// ISO-2022-*, Shift_JIS's yen sign, UTF-16) keep going through iconv.
bool ProbeAsciiCompatible(CodePageState& state)
{
    try {
        String all;
        std::string allBytes;
        for (char16_t c = 0; c < 0x80; ++c) {
            const String unit(1, c);
            const std::string byte(1, char(c));
            if (EncodeWithIconv(unit, state, nullptr) != byte || DecodeWithIconv(byte, state) != unit)
                return false;
            all += unit;
            allBytes += byte;
        }
        return EncodeWithIconv(all, state, nullptr) == allBytes && DecodeWithIconv(allBytes, state) == all;
    } catch (const std::invalid_argument&) {
        // A direction iconv cannot open; the conversion itself reports that.
        return false;
    }
}

bool AsciiCompatible(CodePageState& state)
{
    if (state.asciiCompatible < 0)
        state.asciiCompatible = (state.windows ? state.windows->KeepsAscii() : ProbeAsciiCompatible(state)) ? 1 : 0;
    return state.asciiCompatible == 1;
}

template <class Unit>
bool AllAscii(const Unit* data, std::size_t size)
{
    unsigned bits = 0;
    for (std::size_t i = 0; i < size; ++i)
        bits |= static_cast<std::make_unsigned_t<Unit>>(data[i]);
    return bits < 0x80;
}

std::string Encode(StringView text, const CodePage& codePage, bool* lossy)
{
    CodePageState& state = StateFor(codePage);
    if (AllAscii(text.data(), text.size()) && AsciiCompatible(state))
        return std::string(text.begin(), text.end());
    if (state.windows)
        return state.windows->Encode(text);
    return EncodeWithIconv(text, state, lossy);
}

}  // namespace

CodePage AnsiCodePageOfLocale(const char* locale)
{
    const CodePage utf8{"UTF-8"};
    // A locale the C library cannot load leaves it in C, which counts as UTF-8.
    locale_t loaded = newlocale(LC_CTYPE_MASK, locale, locale_t(0));
    if (!loaded)
        return utf8;
    std::string charset = nl_langinfo_l(CODESET, loaded);
    freelocale(loaded);

    const std::string key = CharsetKey(charset);
    // C and POSIX: the text that arrives there is UTF-8 nearly always, and
    // ASCII is a part of it.
    if (key == "ANSIX341968" || key == "ASCII" || key == "USASCII")
        return utf8;
    // Every Japanese Shift_JIS is Windows' 932, which keeps 0x5C a backslash
    // and 0x7E a tilde.
    if (WindowsCodePageOf(charset) == 932)
        return CodePage{"CP932"};
    if (WindowsCodePageOf(charset) != 0)
        return CodePage{charset};

    const auto opens = [](const std::string& to, const std::string& from) {
        const iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false;
        iconv_close(cd);
        return true;
    };
    if (!opens(charset, Utf16Native) || !opens(Utf16Native, charset))
        return utf8;
    return CodePage{charset};
}

const CodePage& SystemAnsiCodePage()
{
    static const CodePage codePage = AnsiCodePageOfLocale("");
    return codePage;
}

std::string ToAnsi(StringView text, const CodePage& codePage) { return Encode(text, codePage, nullptr); }

std::optional<std::string> ToAnsiExact(StringView text, const CodePage& codePage)
{
    // The environment lookup asks this for every name; ASCII needs no round trip.
    if (AllAscii(text.data(), text.size()) && AsciiCompatible(StateFor(codePage)))
        return std::string(text.begin(), text.end());
    bool lossy = false;
    std::string bytes = Encode(text, codePage, &lossy);
    if (lossy || FromAnsi(bytes, codePage) != text)
        return std::nullopt;
    return bytes;
}

bool KeepsAscii(const CodePage& codePage) { return AsciiCompatible(StateFor(codePage)); }

String FromAnsi(std::string_view bytes, const CodePage& codePage)
{
    CodePageState& state = StateFor(codePage);
    if (AllAscii(bytes.data(), bytes.size()) && AsciiCompatible(state))
        return String(bytes.begin(), bytes.end());
    if (state.windows)
        return state.windows->Decode(bytes);
    return DecodeWithIconv(bytes, state);
}

}  // namespace runtime
