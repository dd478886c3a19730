// libFuzzer target over the code page conversion, for every character set the
// C library lists: the first two input bytes pick it, the third the direction,
// the rest are the bytes to decode or the UTF-16 units to encode.
#include "runtime/codepage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using runtime::CodePage;
using runtime::String;

// `iconv -l` prints every name and alias, separated by commas and "//".
std::vector<CodePage> ListCharacterSets()
{
    std::vector<CodePage> sets;
    FILE* list = popen("iconv -l", "r");
    if (!list)
        return sets;
    std::string name;
    for (int c; (c = std::fgetc(list)) != EOF;) {
        if (c == ',' || c == '/' || c == ' ' || c == '\n') {
            if (!name.empty())
                sets.push_back(CodePage{name});
            name.clear();
        } else {
            name += char(c);
        }
    }
    pclose(list);
    return sets;
}

const std::vector<CodePage>& CharacterSets()
{
    static const std::vector<CodePage> sets = [] {
        std::vector<CodePage> found = ListCharacterSets();
        if (found.size() < 100) {
            std::fprintf(stderr, "iconv -l listed %zu character sets\n", found.size());
            std::abort();
        }
        return found;
    }();
    return sets;
}

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool EndsWith(const auto& text, const auto& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::vector<CodePage>& sets = CharacterSets();
    const CodePage& codePage = sets[(std::size_t(data[0]) << 8 | data[1]) % sets.size()];
    const bool decode = data[2] & 1;
    data += 3;
    size -= 3;
    try {
        // Where ASCII is kept, a line break after any bytes or text survives:
        // at most the first is taken into an invalid sequence before it.
        const bool keepsAscii = runtime::KeepsAscii(codePage);
        if (decode) {
            const std::string bytes(reinterpret_cast<const char*>(data), size);
            runtime::FromAnsi(bytes, codePage);
            if (keepsAscii)
                Require(EndsWith(runtime::FromAnsi(bytes + "\n\n\n", codePage), String(u"\n\n")),
                        "bytes after an invalid sequence are kept");
        } else {
            String text(size / 2, u'\0');
            for (std::size_t i = 0; i < text.size(); ++i)
                text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
            runtime::ToAnsi(text, codePage);
            runtime::ToAnsiExact(text, codePage);
            if (keepsAscii)
                Require(EndsWith(runtime::ToAnsi(text + u"\n\n", codePage), std::string("\n\n")),
                        "units after one the code page lacks are kept");
        }
    } catch (const std::invalid_argument&) {
        // A name iconv lists but cannot open in one direction.
    }
    return 0;
}
