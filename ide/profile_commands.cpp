// profile_commands PROFILE GDB_FILE LLDB_FILE: writes the IDE profile as a gdb
// command file of `set environment` lines and an lldb one of target.env-vars
// settings, so that an IDE's own debugger session gets the profile by
// sourcing a file, with no shell step.
//
// The profile's format is the launcher's: one NAME=VALUE a line, blank lines
// and lines starting with # skipped, an optional UTF-8 byte-order mark, a CR
// before the line break dropped. A value either debugger would change (blanks
// at either end, which both strip) is refused, naming the profile's line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string name;
    std::string value;
};

bool IsNameStart(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool Fail(const std::string& profile, size_t line, const std::string& what)
{
    std::fprintf(stderr, "%s:%zu: %s (edit that file)\n", profile.c_str(), line, what.c_str());
    return false;
}

bool ReadProfile(const std::string& profile, std::vector<Entry>& entries)
{
    std::ifstream in(profile, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read the profile\n", profile.c_str());
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    std::istringstream lines(text);
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t equals = line.find('=');
        bool named = equals != std::string::npos && equals > 0 && IsNameStart(line[0]);
        for (size_t i = 1; named && i < equals; ++i) {
            named = IsNameChar(line[i]);
        }
        if (!named || line.find('\0') != std::string::npos) {
            return Fail(profile, number, "not a NAME=VALUE line");
        }
        Entry entry{line.substr(0, equals), line.substr(equals + 1)};
        if (!entry.value.empty() && (IsBlank(entry.value.front()) || IsBlank(entry.value.back()))) {
            return Fail(profile, number,
                        "the value of " + entry.name + " starts or ends with a blank, which gdb and lldb would drop");
        }
        entries.push_back(entry);
    }
    return true;
}

// lldb reads a double-quoted argument with backslash escapes for \ and ", and
// before that runs any `...` as an expression unless a backslash precedes it.
std::string LldbQuoted(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '`') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

bool Write(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: profile_commands PROFILE GDB_FILE LLDB_FILE\n");
        return 2;
    }
    const std::string profile = argv[1];
    std::vector<Entry> entries;
    if (!ReadProfile(profile, entries)) {
        return 1;
    }
    const std::string header =
        "# Generated from the IDE profile, profile.env (ide/profile.env in the sources): edit that.\n";
    std::string gdb = header;
    std::string lldb = header;
    for (const Entry& entry : entries) {
        gdb += "set environment " + entry.name + "=" + entry.value + "\n";
        lldb += "settings append target.env-vars " + LldbQuoted(entry.name + "=" + entry.value) + "\n";
    }
    return Write(argv[2], gdb) && Write(argv[3], lldb) ? 0 : 1;
}
