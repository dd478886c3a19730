// Windows' own conversion for the code pages it defines, built where Windows'
// own is missing: UTF-8 by Windows' rules, the others from the embedded tables.
#include "runtime/codepage_windows_converter.h"

#include "runtime/utf16.h"

#include <algorithm>
#include <stdexcept>
#include <zlib.h>

namespace runtime {
namespace {

// Turns a character set name into a converter and converts text with it, by calculation for UTF-8
// and by table lookup for the other pages. ForName reduces the name to a key, finds its page
// number in Aliases and, unless that is UTF-8, has Load inflate the page's table and build the
// lookup arrays. Encode and Decode then only read those arrays. A UTF-8 converter leaves them
// unloaded, so Encode, Decode and KeepsAscii test the page number before touching them.
constexpr unsigned Utf8 = 65001;
// Stands for malformed UTF-8 and for lone surrogates in the UTF-8 paths; units that a table page
// cannot encode become '?' instead, set up in Load.
constexpr char16_t Replacement = 0xFFFD;

// A key must hold only capital letters and digits, the form CharsetKey produces; a key such as
// "cp-932" would never match.
struct Alias {
    const char* key;
    unsigned number;
};

// Keys are names without case and punctuation, as WindowsCodePageOf compares.
constexpr Alias Aliases[] = {
    {"UTF8", Utf8},
    {"TIS620", 874},
    {"TIS6200", 874},
    {"TIS62025291", 874},
    {"TIS62025330", 874},
    {"ISOIR166", 874},
    {"ISO885911", 874},
    {"CP874", 874},
    {"WINDOWS874", 874},
    {"SJIS", 932},
    {"SHIFTJIS", 932},
    {"SHIFTJISX0213", 932},
    {"MSKANJI", 932},
    {"CSSHIFTJIS", 932},
    {"WINDOWS31J", 932},
    {"CSWINDOWS31J", 932},
    {"CP932", 932},
    {"MS932", 932},
    {"SJISOPEN", 932},
    {"SJISWIN", 932},
    {"IBM943", 932},
    {"CSIBM943", 932},
    {"GBK", 936},
    {"CP936", 936},
    {"MS936", 936},
    {"WINDOWS936", 936},
    {"GB13000", 936},
    {"GB2312", 936},
    {"EUCCN", 936},
    {"CNGB", 936},
    {"CSGB2312", 936},
    {"UHC", 949},
    {"CP949", 949},
    {"MSCP949", 949},
    {"EUCKR", 949},
    {"CSEUCKR", 949},
    {"BIG5", 950},
    {"BIGFIVE", 950},
    {"CNBIG5", 950},
    {"CSBIG5", 950},
    {"CP950", 950},
    {"CP1250", 1250},
    {"WINDOWS1250", 1250},
    {"MSEE", 1250},
    {"CP1251", 1251},
    {"WINDOWS1251", 1251},
    {"MSCYRL", 1251},
    {"CP1252", 1252},
    {"WINDOWS1252", 1252},
    {"MSANSI", 1252},
    {"CP1253", 1253},
    {"WINDOWS1253", 1253},
    {"MSGREEK", 1253},
    {"CP1254", 1254},
    {"WINDOWS1254", 1254},
    {"MSTURK", 1254},
    {"CP1255", 1255},
    {"WINDOWS1255", 1255},
    {"MSHEBR", 1255},
    {"CP1256", 1256},
    {"WINDOWS1256", 1256},
    {"MSARAB", 1256},
    {"CP1257", 1257},
    {"WINDOWS1257", 1257},
    {"WINBALTRIM", 1257},
    {"CP1258", 1258},
    {"WINDOWS1258", 1258},
    {"KOI8R", 20866},
    {"CSKOI8R", 20866},
    {"KOI8U", 21866},
    {"EUCJP", 20932},
    {"UJIS", 20932},
    {"CSEUCPKDFMTJAPANESE", 20932},
    {"EUCJPMS", 20932},
    {"EUCJPOPEN", 20932},
    {"EUCJPWIN", 20932},
    {"ISO88591", 28591},
    {"ISO885911987", 28591},
    {"LATIN1", 28591},
    {"L1", 28591},
    {"ISOIR100", 28591},
    {"CSISOLATIN1", 28591},
    {"IBM819", 28591},
    {"CP819", 28591},
    {"88591", 28591},
    {"ISO88592", 28592},
    {"ISO885921987", 28592},
    {"LATIN2", 28592},
    {"L2", 28592},
    {"ISOIR101", 28592},
    {"CSISOLATIN2", 28592},
    {"88592", 28592},
    {"CP912", 28592},
    {"IBM912", 28592},
    {"ISO88593", 28593},
    {"ISO885931988", 28593},
    {"LATIN3", 28593},
    {"L3", 28593},
    {"ISOIR109", 28593},
    {"CSISOLATIN3", 28593},
    {"88593", 28593},
    {"ISO88594", 28594},
    {"ISO885941988", 28594},
    {"LATIN4", 28594},
    {"L4", 28594},
    {"ISOIR110", 28594},
    {"CSISOLATIN4", 28594},
    {"88594", 28594},
    {"ISO88595", 28595},
    {"ISO885951988", 28595},
    {"CYRILLIC", 28595},
    {"ISOIR144", 28595},
    {"CSISOLATINCYRILLIC", 28595},
    {"88595", 28595},
    {"CP915", 28595},
    {"IBM915", 28595},
    {"ISO88596", 28596},
    {"ISO885961987", 28596},
    {"ARABIC", 28596},
    {"ISOIR127", 28596},
    {"ECMA114", 28596},
    {"ASMO708", 28596},
    {"CSISOLATINARABIC", 28596},
    {"88596", 28596},
    {"CP1089", 28596},
    {"IBM1089", 28596},
    {"ISO88597", 28597},
    {"ISO885971987", 28597},
    {"ISO885972003", 28597},
    {"GREEK", 28597},
    {"GREEK8", 28597},
    {"ISOIR126", 28597},
    {"ECMA118", 28597},
    {"ELOT928", 28597},
    {"CSISOLATINGREEK", 28597},
    {"88597", 28597},
    {"CP813", 28597},
    {"IBM813", 28597},
    {"ISO88598", 28598},
    {"ISO885981988", 28598},
    {"HEBREW", 28598},
    {"ISOIR138", 28598},
    {"CSISOLATINHEBREW", 28598},
    {"88598", 28598},
    {"CP916", 28598},
    {"IBM916", 28598},
    {"ISO88599", 28599},
    {"ISO885991989", 28599},
    {"LATIN5", 28599},
    {"L5", 28599},
    {"ISOIR148", 28599},
    {"CSISOLATIN5", 28599},
    {"88599", 28599},
    {"CP920", 28599},
    {"IBM920", 28599},
    {"ECMA128", 28599},
    {"TS5881", 28599},
    {"ISO885913", 28603},
    {"BALTIC", 28603},
    {"LATIN7", 28603},
    {"L7", 28603},
    {"ISOIR179", 28603},
    {"ISO885915", 28605},
    {"ISO8859151998", 28605},
    {"LATIN9", 28605},
    {"LATIN0", 28605},
    {"ISOIR203", 28605},
};

// The page's zlib stream inflated; its layout says how long it is only once read.
std::vector<unsigned char> Unpack(const PackedPage& page)
{
    const auto broken = [&] {
        return std::logic_error("code page table " + std::to_string(page.number) + " does not unpack");
    };
    // The stream is zeroed because inflateInit reads the allocator fields and the input pointer
    // from it.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw broken();
    // zlib declares its input pointer without const by default, but inflate only reads through it.
    stream.next_in = const_cast<Bytef*>(page.data);
    stream.avail_in = uInt(page.size);
    std::vector<unsigned char> out;
    int status = Z_OK;
    // Each round offers 64 KiB more room and continues while zlib reports Z_OK. Truncated input
    // ends the loop too: once inflate can make no progress it returns Z_BUF_ERROR, not Z_OK.
    while (status == Z_OK) {
        const std::size_t done = out.size();
        out.resize(done + 0x10000);
        // Set anew in each round, since the resize may have moved the buffer.
        stream.next_out = out.data() + done;
        stream.avail_out = 0x10000;
        status = inflate(&stream, Z_NO_FLUSH);
        // Cuts the buffer back to what was really written, so the next round appends without a
        // gap. For 70000 bytes the sizes could go 65536, then 131072, then 70000.
        out.resize(done + (0x10000 - stream.avail_out));
    }
    // Reaching the end of the stream is not enough: bytes left after it also count as a broken
    // table. The result is kept so that inflateEnd can release zlib's state before the throw.
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole)
        throw broken();
    return out;
}

// Expects a code point up to U+10FFFF that is not a surrogate; EncodeUtf8 sees to that. U+20AC
// takes the three-byte branch: 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void AppendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string EncodeUtf8(StringView text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (PairStartsAt(text, i)) {
            AppendUtf8(CombineSurrogates(text[i], text[i + 1]), out);
            // Steps over the low half; otherwise the next round would take it for a lone surrogate
            // and add a U+FFFD.
            ++i;
        } else {
            // A half without its partner has no UTF-8 form, so it becomes EF BF BD.
            AppendUtf8(IsSurrogate(text[i]) ? Replacement : text[i], out);
        }
    }
    return out;
}

bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Windows' rules: a lead with a second byte outside its range is one U+FFFD
// with that byte when it is a continuation byte at all; a sequence broken
// later is one U+FFFD up to the break. A sequence that the end of the text
// cuts short is one U+FFFD with the continuation bytes after its lead; Wine
// drops whatever else follows such a lead too, which would lose the text's
// last characters ("\xE6" "A"), so those are decoded as anywhere else.
String DecodeUtf8(std::string_view bytes)
{
    String out;
    // Enough for any input, as no sequence gives more units than it has bytes: four bytes make at
    // most two units.
    out.reserve(bytes.size());
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size;) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += char16_t(lead);
            ++i;
            continue;
        }
        // Length 0 covers stray continuation bytes, C0 and C1, which could only start overlong
        // forms, and F5 to FF, which lie beyond U+10FFFF. Each becomes one U+FFFD by itself.
        const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        if (length == 0) {
            out += Replacement;
            ++i;
            continue;
        }
        // Must come before the second byte is read, which might lie past the end. It also skips
        // the range check below: ED A0 at the end of the text is one U+FFFD, while ED A0 80 gives
        // two, one for ED A0 and one for the stray 80.
        if (size - i < length) {
            out += Replacement;
            ++i;
            while (i < size && IsContinuation(static_cast<unsigned char>(bytes[i])))
                ++i;
            continue;
        }
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        // The narrower limits shut out overlong forms after E0 and F0, surrogates after ED and
        // values above U+10FFFF after F4.
        const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        if (!IsContinuation(second) || second < low || second > high) {
            out += Replacement;
            // A byte that is no continuation stays in the input to be decoded itself: E6 41 42
            // gives U+FFFD, "A", "B".
            i += IsContinuation(second) ? 2 : 1;
            continue;
        }
        // The second byte has passed by now, so only the later ones are counted. E6 97 41 stops at
        // two taken, giving one U+FFFD and then "A".
        std::size_t taken = 2;
        while (taken < length && IsContinuation(static_cast<unsigned char>(bytes[i + taken])))
            ++taken;
        if (taken < length) {
            out += Replacement;
            i += taken;
            continue;
        }
        // The shift leaves the lead's payload bits: masks 0x1F, 0x0F and 0x07 for lengths 2, 3 and
        // 4. E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
        char32_t c = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        if (c >= 0x10000) {
            out += HighSurrogateOf(c);
            out += LowSurrogateOf(c);
        } else {
            out += char16_t(c);
        }
        i += length;
    }
    return out;
}

}  // namespace

// Compares against ASCII ranges, not through the locale's character functions, so the key is the
// same under any locale. Other bytes are dropped.
std::string CharsetKey(std::string_view charset)
{
    std::string key;
    for (char c : charset) {
        if (c >= 'a' && c <= 'z')
            key += char(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            key += c;
    }
    return key;
}

unsigned WindowsCodePageOf(std::string_view charset)
{
    const std::string key = CharsetKey(charset);
    for (const Alias& alias : Aliases)
        if (key == alias.key)
            return alias.number;
    return 0;
}

// An unknown name is an ordinary outcome and gives null, but a known page without an embedded
// table throws, as does a table that fails to load.
std::unique_ptr<WindowsConverter> WindowsConverter::ForName(std::string_view charset)
{
    const unsigned number = WindowsCodePageOf(charset);
    if (number == 0)
        return nullptr;
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<WindowsConverter> converter(new WindowsConverter(number));
    if (number == Utf8)
        return converter;
    for (std::size_t i = 0; i < PackedPageCount; ++i) {
        if (PackedPages[i]->number == number) {
            converter->Load(*PackedPages[i]);
            return converter;
        }
    }
    throw std::logic_error("no table for code page " + std::to_string(number));
}

// Reads the layout strictly front to back: lead count, lead bytes, 256 single units, then for each
// lead 256 unit differences and a 32-byte bitmap, and finally the encoding exceptions.
void WindowsConverter::Load(const PackedPage& page)
{
    const std::vector<unsigned char> data = Unpack(page);
    std::size_t at = 0;
    // Little-endian, so 34 12 reads as 0x1234. Each call moves the position, so reads must keep
    // the order of the layout.
    const auto u16 = [&] {
        const unsigned value = data[at] | data[at + 1] << 8;
        at += 2;
        return value;
    };
    const std::size_t leads = data[at++];
    const std::vector<unsigned char> leadBytes(data.begin() + 1, data.begin() + 1 + std::ptrdiff_t(leads));
    at += leads;
    // Zero is a valid row, so bytes that are not leads need -1 before the rows are numbered.
    std::fill(std::begin(leadRow_), std::end(leadRow_), short(-1));
    for (std::size_t row = 0; row < leads; ++row)
        leadRow_[leadBytes[row]] = short(row);
    for (char16_t& unit : singles_)
        unit = char16_t(u16());
    pairs_.resize(leads * 256);
    alone_.resize(leads * 256);
    // Units are stored as differences modulo 0x10000, and the running value carries over from one
    // lead to the next. After 0x4E00, a difference of 0xFFFF gives 0x4DFF.
    char16_t previous = 0;
    for (std::size_t row = 0; row < leads; ++row) {
        for (std::size_t trail = 0; trail < 256; ++trail)
            pairs_[row * 256 + trail] = previous = char16_t(previous + u16());
        // One bit per trail, lowest bit first: trail 10 is bit 2 of the second byte.
        for (std::size_t trail = 0; trail < 256; ++trail)
            alone_[row * 256 + trail] = (data[at + trail / 8] >> (trail % 8)) & 1;
        at += 32;
    }

    // Each unit takes the lowest byte that decodes to it, else the lowest
    // pair, else '?'; the table lists where Windows chooses otherwise.
    encode_.assign(0x10000, u'?');
    // The last write wins, so counting down leaves the lowest row and trail in place. Pairs whose
    // trail is left alone are skipped, because Decode would not consume both bytes. Lead 0x81 with
    // trail 0x40 is stored as 0x8140.
    for (std::size_t row = leads; row-- > 0;)
        for (std::size_t trail = 256; trail-- > 0;)
            if (!alone_[row * 256 + trail])
                encode_[pairs_[row * 256 + trail]] = std::uint16_t(leadBytes[row] << 8 | trail);
    // Runs after the pairs so that a single byte replaces any pair for the same unit. Lead bytes
    // are left out: their single unit counts only at the end of the text.
    for (unsigned byte = 256; byte-- > 0;)
        if (leadRow_[byte] < 0)
            encode_[singles_[byte]] = std::uint16_t(byte);
    // Applied last, so that the exceptions override both loops above.
    for (std::size_t count = u16(); count > 0; --count) {
        const unsigned unit = u16();
        encode_[unit] = std::uint16_t(u16());
    }
    // Leftover bytes mean that the data was not read by the layout it was written in, so the
    // converter is refused.
    if (at != data.size())
        throw std::logic_error("code page table of the wrong layout");
}

// Table pages work on single units, so a surrogate pair takes two separate lookups and is never
// combined.
std::string WindowsConverter::Encode(StringView text) const
{
    if (number_ == Utf8)
        return EncodeUtf8(text);
    std::string out;
    out.reserve(text.size());
    for (char16_t unit : text) {
        const std::uint16_t code = encode_[unit];
        // A code below 0x100 is one byte; 0x8140 goes out as 0x81, then 0x40.
        if (code >= 0x100)
            out += char(code >> 8);
        out += char(code & 0xFF);
    }
    return out;
}

String WindowsConverter::Decode(std::string_view bytes) const
{
    if (number_ == Utf8)
        return DecodeUtf8(bytes);
    String out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const int row = leadRow_[byte];
        // The end test also protects the read of the next byte: a lead in last place has no trail
        // and takes its own unit.
        if (row < 0 || i + 1 == bytes.size()) {
            out += singles_[byte];
            ++i;
            continue;
        }
        // Each row has 256 entries, so row 1 with trail 0x40 is entry 320.
        const std::size_t entry = std::size_t(row) * 256 + static_cast<unsigned char>(bytes[i + 1]);
        out += pairs_[entry];
        // When the trail is left alone, the unit covers the lead only and the next round decodes
        // the trail afresh.
        i += alone_[entry] ? 1 : 2;
    }
    return out;
}

bool WindowsConverter::KeepsAscii() const
{
    if (number_ == Utf8)
        return true;
    // All three tests are needed: the byte must decode to itself, must not swallow the byte after
    // it as a lead, and must be what the unit encodes to, which an exception in the table can
    // change.
    for (unsigned c = 0; c < 0x80; ++c)
        if (singles_[c] != c || leadRow_[c] >= 0 || encode_[c] != c)
            return false;
    return true;
}

}  // namespace runtime
