// Conversion exactly as Windows converts its own code pages, on hosts without
// Windows: UTF-8 by Windows' rules, the others from tables taken from Windows.
#pragma once

#include "runtime/text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// One page's table, runtime/codepages/cpNUMBER.bin as the build embeds it
// (the layout is described in runtime/codepages/generate).
struct PackedPage {
    unsigned number;
    const unsigned char* data;
    std::size_t size;
};
// Defined by the sources the build generates from runtime/codepages.
extern const PackedPage* const PackedPages[];
extern const std::size_t PackedPageCount;

// The name without case and punctuation: "Shift_JIS", "SHIFT-JIS" and "sjis" alike.
std::string CharsetKey(std::string_view charset);

// The Windows code page that stands for a C library character set name
// ("SJIS", "GBK", "CP1252", "ISO-8859-5", "UTF-8", ...); 0 when none does.
unsigned WindowsCodePageOf(std::string_view charset);

// Conversion exactly as MultiByteToWideChar and WideCharToMultiByte do it
// with flags 0 and the default characters.
class WindowsConverter {
public:
    // Nothing when Windows has no code page for the name.
    static std::unique_ptr<WindowsConverter> ForName(std::string_view charset);

    std::string Encode(StringView text) const;
    String Decode(std::string_view bytes) const;
    bool KeepsAscii() const;

private:
    explicit WindowsConverter(unsigned number) : number_(number) { }
    void Load(const PackedPage& page);

    unsigned number_;
    // Per byte: its unit (alone, or a lead at the end) and its row among the leads, or -1.
    char16_t singles_[256] = {};
    short leadRow_[256] = {};
    // Per lead row and trail: the unit, and whether the trail is left alone.
    std::vector<char16_t> pairs_;
    std::vector<bool> alone_;
    // Per unit: one byte (below 0x100) or a lead and a trail.
    std::vector<std::uint16_t> encode_;
};

}  // namespace runtime
