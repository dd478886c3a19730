// Throughput of ExpandPathMacros on long macro paths.
//
//   bench_expand [benchmark flags]   runs the benchmarks
//   bench_expand --emit DIR          writes the same texts for a comparison
//                                    with envsubst (see compare-envsubst)
//   bench_expand --peak SIZE         expands the SIZE text once and prints the
//                                    peak resident memory, in KiB, and how
//                                    much of it the source text held
//   bench_expand --child-peak CMD... runs CMD and prints its peak resident
//                                    memory in KiB (to stderr: stdout is CMD's)
#include "pathexpand/expand.h"

#include "runtime/codepage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using runtime::String;
using runtime::StringView;

const runtime::CodePage Utf8{"UTF-8"};
const runtime::CodePage Cp932{"CP932"};

const std::vector<std::pair<std::string, std::string>> Variables = {
    {"BDSLIB", "C:\\Program Files\\IDE\\lib\\common"},          {"Platform", "Win64"}, {"Config", "Release"},
    {"SharedDir", "C:\\Users\\Public\\Documents\\IDE\\shared"}, {"Stage", "nightly"},
};

constexpr std::size_t Sizes[] = {1 << 10, 1 << 16, 1 << 20, 1 << 24};

// Macros back to back, ending in a literal tail: "$(BDSLIB)\$(Platform)\...\debug"
// with open and close given, so that the same builder makes the envsubst
// form "${BDSLIB}/${Platform}/.../debug". At most size characters, about one
// part per 13.
std::string MacroPath(std::size_t size, std::string_view open, char close, char delimiter)
{
    constexpr std::string_view tail = "debug";
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0;; ++i) {
        const std::string& name = Variables[i % Variables.size()].first;
        if (text.size() + open.size() + name.size() + 2 + tail.size() > size)
            break;
        text.append(open).append(name).push_back(close);
        text.push_back(delimiter);
    }
    return text.append(tail);
}

// Looked up by view, as a caller's own environment would be, so that the
// figures are mostly the expander's.
struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(StringView text) const { return std::hash<StringView>()(text); }
};
using Environment = std::unordered_map<String, String, ViewHash, std::equal_to<>>;

runtime::EnvironmentLookup LookupIn(const Environment& variables)
{
    return [&variables](StringView name) {
        const auto it = variables.find(name);
        return it == variables.end() ? String() : it->second;
    };
}

String ToString(const std::string& ascii) { return String(ascii.begin(), ascii.end()); }

String Source(std::size_t size) { return ToString(MacroPath(size, "$(", ')', '\\')); }

void Report(benchmark::State& state, std::size_t bytes)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// Injected environment: the cost of the expander itself.
void BM_ExpandMap(benchmark::State& state)
{
    const String source = Source(std::size_t(state.range(0)));
    Environment variables;
    for (const auto& [name, value] : Variables)
        variables.emplace(ToString(name), ToString(value));
    const runtime::EnvironmentLookup lookup = LookupIn(variables);
    for (auto _ : state)
        benchmark::DoNotOptimize(pathexpand::ExpandPathMacros(source, lookup, Utf8));
    Report(state, source.size());
}

// The process environment, as envsubst sees it.
void BM_ExpandProcessEnvironment(benchmark::State& state)
{
    const String source = Source(std::size_t(state.range(0)));
    for (const auto& [name, value] : Variables)
        setenv(name.c_str(), value.c_str(), 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(pathexpand::ExpandPathMacros(source, runtime::ProcessEnvironment(), Utf8));
    Report(state, source.size());
}

// A path list with Japanese folder names under CP932: every part goes
// through iconv both ways.
void BM_ExpandCp932Lines(benchmark::State& state)
{
    const String line = u"$(BDSLIB)\\$(Platform)\\デバッグ\\出力\r\n";
    String source;
    while (source.size() + line.size() <= std::size_t(state.range(0)))
        source += line;
    const Environment variables{{u"BDSLIB", u"C:\\ライブラリ"}, {u"Platform", u"Win64"}};
    const runtime::EnvironmentLookup lookup = LookupIn(variables);
    for (auto _ : state)
        benchmark::DoNotOptimize(pathexpand::ExpandPathMacros(source, lookup, Cp932));
    // Counted in CP932 bytes, the size of the text as a file.
    Report(state, runtime::ToAnsi(source, Cp932).size());
}

void Sized(benchmark::internal::Benchmark* benchmark)
{
    for (std::size_t size : Sizes)
        benchmark->Arg(std::int64_t(size));
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ExpandMap)->Apply(Sized);
BENCHMARK(BM_ExpandProcessEnvironment)->Apply(Sized);
BENCHMARK(BM_ExpandCp932Lines)->Apply(Sized);

// For each size: envsubst-SIZE.txt (the envsubst form of the source),
// expected-SIZE.txt (our expansion in UTF-8), and one variables file of
// NAME=VALUE lines.
int Emit(const std::string& directory)
{
    std::ofstream variables(directory + "/variables");
    Environment map;
    for (const auto& [name, value] : Variables) {
        variables << name << '=' << value << '\n';
        map.emplace(ToString(name), ToString(value));
    }
    const runtime::EnvironmentLookup lookup = LookupIn(map);
    for (std::size_t size : Sizes) {
        const std::string suffix = std::to_string(size) + ".txt";
        std::ofstream(directory + "/envsubst-" + suffix, std::ios::binary) << MacroPath(size, "${", '}', '/');
        std::ofstream(directory + "/expected-" + suffix, std::ios::binary)
            << runtime::ToUtf8(pathexpand::ExpandPathMacros(Source(size), lookup, Utf8));
    }
    return variables ? 0 : 1;
}

long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int Peak(std::size_t size)
{
    Environment variables;
    for (const auto& [name, value] : Variables)
        variables.emplace(ToString(name), ToString(value));
    const runtime::EnvironmentLookup lookup = LookupIn(variables);
    const long before = ResidentKiB();
    const String source = Source(size);
    const long withSource = ResidentKiB();
    const String result = pathexpand::ExpandPathMacros(source, lookup, Utf8);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld %ld %zu\n", usage.ru_maxrss, withSource - before, result.size() * sizeof(char16_t) / 1024);
    return 0;
}

int ChildPeak(char** argv)
{
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return 1;
    std::fprintf(stderr, "%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--emit")
        return Emit(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "--peak")
        return Peak(std::size_t(std::strtoull(argv[2], nullptr, 10)));
    if (argc >= 3 && std::string_view(argv[1]) == "--child-peak")
        return ChildPeak(argv + 2);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
