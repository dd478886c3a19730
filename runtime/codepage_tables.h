// The generated Windows code page tables (codepage_tables.cpp) and the
// converter that reads them, for code pages that Windows itself defines.
#pragma once

#include "runtime/text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// One page as tools/generate-codepage-tables writes it: its layout, compressed.
struct TablePageData {
    unsigned number;
    std::size_t size;
    std::size_t packedSize;
    const char* packed;
};
extern const TablePageData TablePages[];
extern const std::size_t TablePageCount;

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
    void Load(const TablePageData& page);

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
