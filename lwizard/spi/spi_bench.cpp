// The engine against its natural baselines, each in the same run. Every
// benchmark runs rounds (SPI_BENCH_ROUNDS, default 7); a round restores the
// inputs, then runs the two sides one after the other, the order swapped
// from one round to the next. The ratio of the sides is taken per round and
// reported as its median and spread (counters NAME, NAME_min, NAME_max):
//   BM_Open/DIRECTIVES  open of a four-level project (the install, site,
//                       project and user files, about 98 bytes a directive)
//                       against a plain line-by-line read of the same files:
//                       open_over_read; memory_over_file is the heap the
//                       opened model holds over the size of the files
//   BM_Split            the reading alone, every line split as the loader
//                       splits it and nothing stored: split_over_read
//   BM_Save             Save(FALSE) of the 100,000-directive project against
//                       the physical limit: the same bytes of the two files
//                       the save writes, each to a new file, fsync'ed and
//                       renamed over the old one, and the directory fsync'ed:
//                       save_over_write
//   BM_ManyValues       one directive with 100,000 values, opened and every
//                       value read, against the plain read: values_over_read
// The engine runs on the calling thread; pin the process (taskset -c N) to
// measure it on one processor.
#include "lwizard/spi/spimodel.h"
#include "lwizard/spi/spistate.h"
#include "port/os.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The heap keeps what is freed rather than give it back to the system and
// map it afresh: both sides of a round then run on memory that earlier
// rounds touched, whatever sizes they asked for before (otherwise a side's
// figure depends on the blocks the other side happened to free).
const bool g_heapKept = [] {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    return true;
}();

// Taken before any benchmark moves TMPDIR into a tree of its own.
const std::filesystem::path g_base = std::filesystem::temp_directory_path();
const std::string g_tmpdir = [] {
    const char* t = std::getenv("TMPDIR");
    return std::string(t ? t : "");
}();

int Rounds() {
    const char* s = std::getenv("SPI_BENCH_ROUNDS");
    const int n = s ? std::atoi(s) : 0;
    return n > 0 ? n : 7;
}

// Shares of the directives: install, site, project, user.
constexpr double kShare[4] = {0.4, 0.2, 0.3, 0.1};
constexpr int kPrograms = 50;

struct Tree {
    std::string root;
    std::string files[4];
    std::string texts[4]; // what each file holds before a round
    int directives = 0;
    std::size_t bytes = 0;

    // Writes every file as it was made (a save changes two of them), and
    // puts it on disk: a save that replaces a file whose data is still
    // waiting to be written would wait for that too, which the physical
    // limit it is compared with (new files replacing files on disk) does not.
    void Restore() const {
        for (int level = 0; level < 4; ++level) {
            if (files[level].empty())
                continue;
            {
                std::ofstream out(files[level], std::ios::binary | std::ios::trunc);
                out.write(texts[level].data(), static_cast<std::streamsize>(texts[level].size()));
            }
            const int fd = ::open(files[level].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                (void)::fsync(fd); // a failure only leaves the figure as it was
                ::close(fd);
            }
        }
    }
    void Remove() const {
        std::filesystem::remove_all(root);
        (void)port::SetEnv("TMPDIR", g_tmpdir.empty() ? nullptr : g_tmpdir.c_str());
        SpiResetSetupCaches();
    }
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

void UseTree(Tree& t, const std::string& setupPath) {
    // Fixed, well-formed names: only a lack of memory could make setenv fail.
    (void)port::SetEnv("TVX_SETUP_PATH", setupPath.c_str());
    (void)port::SetEnv("TMPDIR", t.root.c_str());
    SpiResetSetupCaches();
    for (int level = 0; level < 4; ++level)
        if (!t.files[level].empty())
            std::filesystem::create_directories(
                std::filesystem::path(t.files[level]).parent_path());
    t.Restore();
}

// The four files of `total` directives under a temporary directory.
Tree MakeTree(int total) {
    Tree t;
    t.root = (g_base / ("spi-bench-" + std::to_string(getpid()) + "-" + std::to_string(total)))
                 .string();
    std::filesystem::remove_all(t.root);
    const char* rel[4] = {"inst/tvxsetup/projmgr/tvx.cpm", "site/tvxsetup/projmgr/site.cpm",
                          "proj/big.cpm", "home/tvxsetup/projmgr/user.cpm"};
    for (int level = 0; level < 4; ++level) {
        t.files[level] = t.root + "/" + rel[level];
        const int count = static_cast<int>(total * kShare[level]);
        std::string& text = t.texts[level];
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
        t.directives += count;
        t.bytes += text.size();
    }
    UseTree(t, t.root + "/home:" + t.root + "/site:" + t.root + "/inst");
    return t;
}

// The reference: every line of the files read with the engine's file class.
std::size_t PlainRead(const Tree& t) {
    std::size_t lines = 0;
    for (const std::string& path : t.files) {
        if (path.empty())
            continue;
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

double Time(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return Seconds(std::chrono::steady_clock::now() - t0);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Records the ratios of the rounds and puts median and spread in counters.
struct Ratios {
    std::vector<double> ratio, a, b;
    void Add(double x, double y) {
        a.push_back(x);
        b.push_back(y);
        ratio.push_back(x / y);
    }
    void Report(benchmark::State& state, const std::string& name, const char* aName,
                const char* bName) const {
        if (ratio.empty())
            return;
        state.counters[name] = Median(ratio);
        state.counters[name + "_min"] = *std::min_element(ratio.begin(), ratio.end());
        state.counters[name + "_max"] = *std::max_element(ratio.begin(), ratio.end());
        state.counters[std::string(aName) + "_ms"] = Median(a) * 1000;
        state.counters[std::string(bName) + "_ms"] = Median(b) * 1000;
    }
};

// Runs `first` and `second` in the order the round gives.
void Alternate(int round, const std::function<void()>& first, const std::function<void()>& second) {
    if (round % 2 == 0) {
        first();
        second();
    } else {
        second();
        first();
    }
}

void BM_Open(benchmark::State& state) {
    Tree t = MakeTree(static_cast<int>(state.range(0)));
    Ratios open;
    std::vector<double> memory;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t.Restore();
        state.ResumeTiming();
        double read = 0, opened = 0;
        Alternate(
            round++, [&] { read = Time([&] { benchmark::DoNotOptimize(PlainRead(t)); }); },
            [&] {
                const std::size_t before = HeapInUse();
                CSpiProject project;
                opened = Time([&] {
                    if (project.OpenProject(t.files[2].c_str()) != 0)
                        state.SkipWithError("open failed");
                });
                memory.push_back(static_cast<double>(HeapInUse() - before) /
                                 static_cast<double>(t.bytes));
            });
        open.Add(opened, read);
    }
    open.Report(state, "open_over_read", "open", "read");
    state.counters["memory_over_file"] = Median(memory);
    state.counters["file_mb"] = static_cast<double>(t.bytes) / 1e6;
    state.counters["ns_per_byte"] = Median(open.a) * 1e9 / static_cast<double>(t.bytes);
    t.Remove();
}

BENCHMARK(BM_Open)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Rounds());

// The reading alone: every line of the files split as the loader splits
// it, nothing stored (what the open costs before the model is built).
std::size_t SplitOnly(const Tree& t) {
    std::size_t n = 0;
    for (const std::string& path : t.files) {
        CSpiFile f;
        if (!f.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone))
            continue;
        CString program;
        BOOL control = FALSE;
        std::string_view values[spi_detail::kPlainValues];
        while (f.ReadProgramHeader(program, control) == 0) {
            for (;;) {
                std::string_view name;
                std::size_t count = 0;
                BOOL dq = FALSE;
                std::uint32_t hash = 0;
                const int rc = f.ReadDirective(name, values, std::size(values), count, dq,
                                               nullptr, hash);
                if (rc == 5 || rc == -1)
                    break;
                if (rc == 3) {
                    CSpiValues rest;
                    (void)f.ReadLineValues(rest, dq); // counted as read either way
                    count = rest.size();
                }
                n += count + hash % 2;
            }
        }
    }
    return n;
}

void BM_Split(benchmark::State& state) {
    Tree t = MakeTree(static_cast<int>(state.range(0)));
    Ratios split;
    int round = 0;
    for (auto _ : state) {
        double read = 0, took = 0;
        Alternate(
            round++, [&] { read = Time([&] { benchmark::DoNotOptimize(PlainRead(t)); }); },
            [&] { took = Time([&] { benchmark::DoNotOptimize(SplitOnly(t)); }); });
        split.Add(took, read);
    }
    split.Report(state, "split_over_read", "split", "read");
    t.Remove();
}

BENCHMARK(BM_Split)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(Rounds());

// Writes `text` as the save would at best: a new file beside `path`,
// fsync'ed and renamed over it, then its directory fsync'ed.
bool WriteNew(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".new";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    const std::string dir = std::filesystem::path(path).parent_path().string();
    const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = d >= 0 && fsync(d) == 0 && ok;
    if (d >= 0)
        close(d);
    if (!ok)
        (void)unlink(tmp.c_str());
    return ok;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void BM_Save(benchmark::State& state) {
    Tree t = MakeTree(static_cast<int>(state.range(0)));
    // What the save writes, from a save of the same project.
    std::string written[2];
    {
        CSpiProject project;
        if (project.OpenProject(t.files[2].c_str()) != 0 || project.Save(FALSE) != 0)
            state.SkipWithError("save failed");
        written[0] = Slurp(t.files[2]);
        written[1] = Slurp(t.files[3]);
    }
    const std::string limit[2] = {t.root + "/proj/limit.cpm", t.root + "/home/limit.cpm"};
    Ratios save;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t.Restore();
        auto project = std::make_unique<CSpiProject>();
        if (project->OpenProject(t.files[2].c_str()) != 0)
            state.SkipWithError("open failed");
        state.ResumeTiming();
        double saved = 0, wrote = 0;
        Alternate(
            round++,
            [&] {
                saved = Time([&] {
                    if (project->Save(FALSE) != 0)
                        state.SkipWithError("save failed");
                });
            },
            [&] {
                wrote = Time([&] {
                    if (!WriteNew(limit[0], written[0]) || !WriteNew(limit[1], written[1]))
                        state.SkipWithError("write failed");
                });
            });
        save.Add(saved, wrote);
        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
    }
    save.Report(state, "save_over_write", "save", "write");
    state.counters["saved_mb"] = static_cast<double>(written[0].size() + written[1].size()) / 1e6;
    t.Remove();
}

BENCHMARK(BM_Save)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(Rounds());

// One directive with `range(0)` values on one line (what `cpm get` meets in
// a generated file), opened and its values read one by one with
// GetNextValue, against the plain read of the same file.
void BM_ManyValues(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Tree t;
    t.root = (g_base / ("spi-bench-values-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(t.root);
    t.files[0] = t.root + "/inst/tvxsetup/projmgr/tvx.cpm";
    t.files[2] = t.root + "/proj/many.cpm";
    t.texts[0] = "START_GLOBAL\nEND_GLOBAL\n";
    std::string& text = t.texts[2];
    text = "START_GLOBAL\nmany";
    for (int i = 0; i < count; ++i)
        text += " 'value_" + std::to_string(i) + "'";
    text += "\nEND_GLOBAL\n";
    t.bytes = t.texts[0].size() + t.texts[2].size();
    UseTree(t, t.root + "/inst");
    Ratios values;
    int round = 0;
    for (auto _ : state) {
        double read = 0, all = 0;
        Alternate(
            round++, [&] { read = Time([&] { benchmark::DoNotOptimize(PlainRead(t)); }); },
            [&] {
                all = Time([&] {
                    CSpiProject project;
                    project.m_bExpand = FALSE;
                    if (project.OpenProject(t.files[2].c_str()) != 0 ||
                        project.SelectProgram("GLOBAL") != 0 ||
                        project.SelectDirective("many") != 0)
                        state.SkipWithError("open failed");
                    CString value;
                    int got = 0;
                    project.RewindValues();
                    while (project.GetNextValue(value) == 0)
                        ++got;
                    if (got != count)
                        state.SkipWithError("values lost");
                });
            });
        values.Add(all, read);
    }
    values.Report(state, "values_over_read", "values", "read");
    t.Remove();
}

BENCHMARK(BM_ManyValues)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(Rounds());

} // namespace

BENCHMARK_MAIN();
