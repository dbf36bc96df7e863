// Opening and saving a large project (100,000 directives over the four
// levels, about 10 MB), measured against a plain line-by-line read of the
// same files in the same run; the second argument is the number of threads
// that read and split large files ahead of the loader (0: none, everything
// on the calling thread; -1: as many as the engine picks). Reported counters:
//   open_over_read  open time / plain read time (goal: 3 or less)
//   save_over_read  save time / plain read time
//   bytes_per_directive  heap held by the opened model per directive
//   feed_threads  the threads that read ahead
// BM_ManyValues: one directive with 100,000 values (see there).
#include "lwizard/spi/spifeed.h"
#include "lwizard/spi/spiproject.h"
#include "lwizard/spi/spistate.h"
#include "port/os.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

namespace {

// Shares of the directives: install, site, project, user.
constexpr double kShare[4] = {0.4, 0.2, 0.3, 0.1};
constexpr int kPrograms = 50;

struct Tree {
    std::string root;
    std::string files[4];
    int directives = 0;
};

std::string Line(int level, int i) {
    // Project directives reuse half of the install names, so namesakes are
    // found across levels as in real projects.
    char name[64];
    if (level == 2 && i % 2 == 0)
        std::snprintf(name, sizeof name, "l0_directive_%07d", i);
    else
        std::snprintf(name, sizeof name, "l%d_directive_%07d", level, i);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s 'value number %d for this one' \"$HOME/some/path/%d\" plain_%d tail\n", name,
                  i, i, i);
    return line;
}

// Writes the four files of `total` directives under a temporary directory.
Tree MakeTree(int total) {
    Tree t;
    static const std::filesystem::path base = std::filesystem::temp_directory_path();
    t.root = (base / ("spi-bench-" + std::to_string(total))).string();
    std::filesystem::remove_all(t.root);
    const char* rel[4] = {"inst/tvxsetup/projmgr/tvx.cpm", "site/tvxsetup/projmgr/site.cpm",
                          "proj/big.cpm", "home/tvxsetup/projmgr/user.cpm"};
    for (int level = 0; level < 4; ++level) {
        t.files[level] = t.root + "/" + rel[level];
        std::filesystem::create_directories(std::filesystem::path(t.files[level]).parent_path());
        const int count = static_cast<int>(total * kShare[level]);
        std::string text;
        text.reserve(static_cast<std::size_t>(count) * 100);
        for (int p = 0; p < kPrograms; ++p) {
            text += "START_PROG" + std::to_string(p) + "\n";
            for (int i = p; i < count; i += kPrograms)
                text += Line(level, i);
            text += "END_PROG" + std::to_string(p) + "\n\n";
        }
        if (level == 0) {
            // The installation lets the user file set its directives.
            for (int p = 0; p < kPrograms; ++p) {
                text += "START_PROG" + std::to_string(p) + "_CONTROL_SETTINGS\n";
                for (int i = p; i < static_cast<int>(total * kShare[3]); i += kPrograms)
                    text += "l3_directive_" + std::string(7 - std::to_string(i).size(), '0') +
                            std::to_string(i) + " allow_user_cpm\n";
                text += "END_PROG" + std::to_string(p) + "_CONTROL_SETTINGS\n\n";
            }
        }
        FILE* f = std::fopen(t.files[level].c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        t.directives += count;
    }
    // Fixed, well-formed names: only a lack of memory could make setenv fail.
    (void)port::SetEnv("TVX_SETUP_PATH",
                       (t.root + "/home:" + t.root + "/site:" + t.root + "/inst").c_str());
    (void)port::SetEnv("TMPDIR", t.root.c_str());
    SpiResetSetupCaches();
    return t;
}

// The reference: every line of the four files read with the same file class.
std::size_t PlainRead(const Tree& t) {
    std::size_t lines = 0;
    for (const std::string& path : t.files) {
        CStdioFile f;
        if (!f.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone))
            continue;
        CString line;
        while (f.ReadString(line))
            ++lines;
        f.Close();
    }
    return lines;
}

// Bytes the allocator has handed out, large blocks it maps on their own
// included, and the large chunks the engine's arenas hold.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + SpiArena::LargeChunkBytes();
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_OpenAndSave(benchmark::State& state) {
    Tree t = MakeTree(static_cast<int>(state.range(0)));
    const int threads = static_cast<int>(state.range(1));
    const std::uint64_t threshold = SpiLineFeed::SetThreshold(
        threads == 0 ? std::numeric_limits<std::uint64_t>::max() : SpiLineFeed::kDefaultThreshold);
    const unsigned oldThreads = SpiLineFeed::SetThreads(threads > 0 ? threads : 0);
    double read = 0, open = 0, save = 0;
    double bytes = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainRead(t));
        auto t1 = std::chrono::steady_clock::now();
        std::size_t before = HeapInUse();
        {
            CSpiProject project;
            auto t2 = std::chrono::steady_clock::now();
            if (project.OpenProject(t.files[2].c_str()) != 0)
                state.SkipWithError("open failed");
            auto t3 = std::chrono::steady_clock::now();
            bytes = static_cast<double>(HeapInUse() - before);
            if (project.Save(FALSE) != 0)
                state.SkipWithError("save failed");
            auto t4 = std::chrono::steady_clock::now();
            open += Seconds(t3 - t2);
            save += Seconds(t4 - t3);
        }
        read += Seconds(t1 - t0);
    }
    state.counters["open_over_read"] = open / read;
    state.counters["save_over_read"] = save / read;
    state.counters["bytes_per_directive"] = bytes / t.directives;
    state.counters["open_ms"] = benchmark::Counter(open * 1000, benchmark::Counter::kAvgIterations);
    state.counters["read_ms"] = benchmark::Counter(read * 1000, benchmark::Counter::kAvgIterations);
    state.counters["feed_threads"] = threads == 0 ? 0 : SpiLineFeed::Threads();
    state.SetComplexityN(state.range(0));
    SpiLineFeed::SetThreshold(threshold);
    SpiLineFeed::SetThreads(oldThreads);
    std::filesystem::remove_all(t.root);
}

BENCHMARK(BM_OpenAndSave)
    ->Args({25000, -1})
    ->Args({50000, -1})
    ->Args({100000, -1})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
// The same project on the calling thread alone, and with one thread ahead
// (what a machine with two processors gets).
BENCHMARK(BM_OpenAndSave)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// One directive with `range(0)` values on one line (what `cpm get` meets in
// a generated file), opened and its values read one by one with
// GetNextValue, against the plain read of the same file. Reported counters:
//   values_over_read  (open + reading every value) / plain read time
void BM_ManyValues(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Tree t;
    static const std::filesystem::path base = std::filesystem::temp_directory_path();
    t.root = (base / ("spi-bench-values-" + std::to_string(count))).string();
    std::filesystem::remove_all(t.root);
    t.files[0] = t.root + "/inst/tvxsetup/projmgr/tvx.cpm";
    t.files[2] = t.root + "/proj/many.cpm";
    std::string text = "START_GLOBAL\nmany";
    for (int i = 0; i < count; ++i)
        text += " 'value_" + std::to_string(i) + "'";
    text += "\nEND_GLOBAL\n";
    for (int level : {0, 2}) {
        std::filesystem::create_directories(std::filesystem::path(t.files[level]).parent_path());
        FILE* f = std::fopen(t.files[level].c_str(), "wb");
        const std::string& body = level == 2 ? text : std::string("START_GLOBAL\nEND_GLOBAL\n");
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }
    (void)port::SetEnv("TVX_SETUP_PATH", (t.root + "/inst").c_str());
    (void)port::SetEnv("TMPDIR", t.root.c_str());
    SpiResetSetupCaches();
    double read = 0, values = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainRead(t));
        auto t1 = std::chrono::steady_clock::now();
        CSpiProject project;
        project.m_bExpand = FALSE;
        if (project.OpenProject(t.files[2].c_str()) != 0 || project.SelectProgram("GLOBAL") != 0 ||
            project.SelectDirective("many") != 0)
            state.SkipWithError("open failed");
        CString value;
        int got = 0;
        project.RewindValues();
        while (project.GetNextValue(value) == 0)
            ++got;
        if (got != count)
            state.SkipWithError("values lost");
        auto t2 = std::chrono::steady_clock::now();
        read += Seconds(t1 - t0);
        values += Seconds(t2 - t1);
    }
    state.counters["values_over_read"] = values / read;
    state.counters["values_ms"] =
        benchmark::Counter(values * 1000, benchmark::Counter::kAvgIterations);
    state.counters["read_ms"] = benchmark::Counter(read * 1000, benchmark::Counter::kAvgIterations);
    std::filesystem::remove_all(t.root);
}

BENCHMARK(BM_ManyValues)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
