// Conversion to and from the ANSI code page of texts in which many characters
// need a stand-in or many bytes are not valid: through the Windows tables for
// the code pages Windows defines, and the costly paths of iconv for others.
#include "runtime/codepage.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using runtime::CodePage;
using runtime::String;

constexpr std::size_t Size = std::size_t{1} << 20;

String Repeat(const String& unit)
{
    String text;
    text.reserve(Size);
    while (text.size() + unit.size() <= Size)
        text += unit;
    return text;
}

std::string RepeatBytes(const std::string& unit)
{
    std::string bytes;
    bytes.reserve(Size);
    while (bytes.size() + unit.size() <= Size)
        bytes += unit;
    return bytes;
}

void Encode(benchmark::State& state, const char* codePage, const String& unit)
{
    const String text = Repeat(unit);
    const CodePage cp{codePage};
    for (auto _ : state)
        benchmark::DoNotOptimize(runtime::ToAnsi(text, cp));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size() * 2));
}

void Decode(benchmark::State& state, const char* codePage, const std::string& unit)
{
    const std::string bytes = RepeatBytes(unit);
    const CodePage cp{codePage};
    for (auto _ : state)
        benchmark::DoNotOptimize(runtime::FromAnsi(bytes, cp));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

BENCHMARK_CAPTURE(Encode, every_char_substituted_latin1, "ISO-8859-1", u"€")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, every_char_best_fit_cp932, "CP932", u"é")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, one_in_16_substituted_latin1, "ISO-8859-1", u"abcdefghijklmno€")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, kanji_cp932, "CP932", u"開発")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, every_byte_invalid_utf8, "UTF-8", "\xff")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, every_byte_invalid_cp932, "CP932", "\x80")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, one_in_16_invalid_utf8, "UTF-8", "abcdefghijklmno\xff")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, one_in_16_substituted_latin6_iconv, "ISO-8859-10", u"abcdefghijklmno€")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, every_byte_invalid_gb18030_iconv, "GB18030", "\xff")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, one_in_16_invalid_gb18030_iconv, "GB18030", "abcdefghijklmno\xff")
    ->Unit(benchmark::kMillisecond);
// iconv's UHC converter steps over an invalid pair before it reports it.
BENCHMARK_CAPTURE(Decode, every_pair_invalid_uhc_iconv, "OSF100203B5", "\xa2\xe8")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
