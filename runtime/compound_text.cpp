// Compound text as libX11 reads it: GL stays ASCII, GR is designated as each
// character needs (ISO 8859-1 initially), and UTF-8 segments return with
// "ESC % @" to a state the next character designates again.
#include "runtime/compound_text.h"

#include "runtime/utf16.h"

#include <iconv.h>

namespace runtime {
namespace {

enum class Right { Latin1, Jis, Unknown };

// JIS X 0208 by the standard mapping libX11 decodes with, through the C
// library's EUC-JP, whose two-byte codes are the compound text bytes in GR.
class Jis0208 {
public:
    Jis0208() : cd_(iconv_open("EUC-JP", "UTF-32LE")) { }
    ~Jis0208()
    {
        if (cd_ != Invalid())
            iconv_close(cd_);
    }
    Jis0208(const Jis0208&) = delete;
    Jis0208& operator=(const Jis0208&) = delete;

    bool Encode(char32_t c, char out[2])
    {
        if (cd_ == Invalid())
            return false;
        unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                               static_cast<unsigned char>(c >> 16), 0};
        char buffer[4];
        char* from = reinterpret_cast<char*>(in);
        char* to = buffer;
        std::size_t left = sizeof in, room = sizeof buffer;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &from, &left, &to, &room) == static_cast<std::size_t>(-1) || to - buffer != 2)
            return false;
        const auto lead = static_cast<unsigned char>(buffer[0]), trail = static_cast<unsigned char>(buffer[1]);
        if (lead < 0xA1 || lead > 0xFE || trail < 0xA1 || trail > 0xFE)
            return false;  // half-width katakana (SS2) is not JIS X 0208
        out[0] = buffer[0];
        out[1] = buffer[1];
        return true;
    }

private:
    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

}  // namespace

X11Text ToX11Text(StringView text)
{
    X11Text result;
    Jis0208 jis;
    Right right = Right::Latin1;
    bool inUtf8 = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t start = i;
        char32_t c = text[i];
        if (PairStartsAt(text, i)) {
            c = CombineSurrogates(text[i], text[i + 1]);
            ++i;
        } else if (IsSurrogate(text[i])) {
            c = 0xFFFD;
        }
        char pair[2];
        const bool ascii = c == '\t' || c == '\n' || (c >= 0x20 && c < 0x7F);
        const bool latin1 = c >= 0xA0 && c <= 0xFF;
        const bool kanji = !ascii && !latin1 && jis.Encode(c, pair);
        if (inUtf8 && (ascii || latin1 || kanji)) {
            result.bytes += "\x1b%@";
            inUtf8 = false;
            right = Right::Unknown;
        }
        if (ascii) {
            result.bytes += static_cast<char>(c);
        } else if (latin1) {
            if (right != Right::Latin1)
                result.bytes += "\x1b-A";
            right = Right::Latin1;
            result.bytes += static_cast<char>(c);
        } else if (kanji) {
            if (right != Right::Jis)
                result.bytes += "\x1b$)B";
            right = Right::Jis;
            result.bytes.append(pair, 2);
        } else {
            if (!inUtf8)
                result.bytes += "\x1b%G";
            inUtf8 = true;
            result.bytes += ToUtf8(text.substr(start, i + 1 - start));
        }
        result.latin1 = result.latin1 && (ascii || latin1);
    }
    if (inUtf8)
        result.bytes += "\x1b%@";
    return result;
}

}  // namespace runtime
