// write_launch_seeds DIR: writes the seed files of the launcher readers' fuzz
// targets into DIR/corpus-elf, DIR/corpus-pe and DIR/corpus-profile, made up
// by the unit tests' own helpers: `build/fuzz/fuzz/write_launch_seeds fuzz`.
#include "tests/unit/launch_images.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace launch_images;

bool Write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        return false;
    }
    return true;
}

bool Write(const std::string& path, const std::vector<unsigned char>& bytes)
{
    return Write(path, std::string(bytes.begin(), bytes.end()));
}

template <class Change>
Shape With(Change change)
{
    Shape shape;
    change(shape);
    return shape;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_launch_seeds DIR\n");
        return 2;
    }
    const std::string elfDir = std::string(argv[1]) + "/corpus-elf/";
    const std::string peDir = std::string(argv[1]) + "/corpus-pe/";
    const std::string profileDir = std::string(argv[1]) + "/corpus-profile/";
    const bool ok =
        Write(elfDir + "exec-sysv-hash", Make(Shape{}).bytes) &&
        Write(elfDir + "pie-gnu-hash", MakeGnu(With([](Shape& s) { s.type = 3; })).bytes) &&
        Write(elfDir + "aarch64", Make(With([](Shape& s) { s.machine = elf::Aarch64.id; })).bytes) &&
        Write(elfDir + "byte-in-bss", Make(With([](Shape& s) { s.inBss = true; })).bytes) &&
        Write(elfDir + "copy-relocated",
              Make(With([](Shape& s) { s.relocationType = elf::X86_64.copyRelocation; })).bytes) &&
        Write(elfDir + "read-only", Make(With([](Shape& s) { s.writable = false; })).bytes) &&
        Write(elfDir + "no-hash-table", Make(With([](Shape& s) { s.hash = Hash::None; })).bytes) &&
        Write(elfDir + "not-exported", Make(With([](Shape& s) { s.name = "other_level"; })).bytes) &&
        Write(elfDir + "script", std::string("#!/bin/sh\nexec true\n")) &&
        Write(elfDir + "thirty-two-bit", std::string("\x7f"
                                                     "ELF\x01\x01\x01",
                                                     7) +
                                             std::string(45, '\0')) &&
        Write(peDir + "pe32", MadeUpImage(false, Level)) && Write(peDir + "pe32-plus", MadeUpImage(true, Level)) &&
        Write(peDir + "forwarder", MadeUpImage(false, Level, 0x1040)) &&
        Write(peDir + "other-name", MadeUpImage(true, "other_level")) &&
        Write(profileDir + "plain", std::string("IDE_ROOT=C:\\Tools\\Sample\nIDE_LEVEL=3\n")) &&
        Write(profileDir + "mark-and-crlf", std::string("\xEF\xBB\xBF# made-up profile\r\nSAMPLE_HOME=/opt/sample\r\n"
                                                        "\r\nSAMPLE_HOME=/srv/sample\r\n")) &&
        Write(profileDir + "japanese-value", std::string("SAMPLE_PATH=C:\\\xe3\x83\x91\xe3\x82\xb9\n")) &&
        Write(profileDir + "not-name-value", std::string("A=1\nnot a line\n")) &&
        Write(profileDir + "nul-byte", std::string("A=x\0y\n", 6)) &&
        Write(profileDir + "legacy-encoding", std::string("A=1\nSAMPLE=\x83p\x83X\n")) &&
        Write(profileDir + "utf16", std::string("\xff\xfe"
                                                "A\0=\0"
                                                "1\0",
                                                8)) &&
        Write(profileDir + "terminal-controls", std::string("A=\x1b[2J\xc2\x9b\n"));
    return ok ? 0 : 1;
}
