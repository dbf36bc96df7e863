// Listing and copying a library tree, against the system's own tools in the
// same run: LwzGetRecursiveFiles against `find DIR -type f` and
// LwzCopyLibrary against `cp -r`, on a generated library of 20,000 files in
// 2,000 directories (200 cells of 9 views; 11 files in each view and one in
// each cell, 1 KiB each).
//
// Speed: the functions run in this process, the tools as child processes
// (their start-up is part of their time). Memory: each side runs once more
// as a process of its own (this program re-executed with --child-list or
// --child-copy, or the tool) and its peak resident size is compared.
//
// At the end the program prints the ratios ours / reference; the speed goals
// are 1.3 for the copy and 1.5 for the listing. Peak memory is reported as a
// ratio without a goal (a process of ours holds the whole file list).
#include "lwizard/util/libutil.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kCells = 200;
constexpr int kViews = 9;
constexpr int kFilesPerView = 11;

std::string g_root; // scratch directory of this run
std::string g_lib;  // the generated library
std::string g_self; // this program, for the memory runs

void MakeLibrary(const std::string& lib) {
    std::string block(1024, 'x');
    int files = 0, dirs = 0;
    for (int c = 0; c < kCells; ++c) {
        fs::path cell = fs::path(lib) / ("cell" + std::to_string(c));
        fs::create_directories(cell);
        ++dirs;
        std::ofstream(cell / "tvxinfo.tag") << block;
        ++files;
        for (int v = 0; v < kViews; ++v) {
            fs::path view = cell / ("view" + std::to_string(v));
            fs::create_directory(view);
            ++dirs;
            for (int f = 0; f < kFilesPerView; ++f, ++files)
                std::ofstream(view / ("file" + std::to_string(f) + ".dat")) << block;
        }
    }
    std::printf("library %s: %d files in %d directories\n", lib.c_str(), files, dirs);
}

// Runs argv with standard output on /dev/null; returns the exit code and,
// when asked, the child's peak resident size in KiB.
int RunChild(const std::vector<std::string>& args, long* maxRssKiB = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (maxRssKiB) {
        // fork, not posix_spawn: see the memory runs in main.
        pid = ::fork();
        if (pid == 0) {
            int fd = ::open("/dev/null", O_WRONLY);
            ::dup2(fd, 1);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid < 0)
            return -1;
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return -1;
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0)
        return -1;
    if (maxRssKiB)
        *maxRssKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string FreshTarget() {
    static int n = 0;
    return g_root + "/copy" + std::to_string(n++);
}

void BM_GetRecursiveFiles(benchmark::State& state) {
    for (auto _ : state) {
        CStringList files;
        LwzGetRecursiveFiles(g_lib.c_str(), files);
        benchmark::DoNotOptimize(files.GetCount());
    }
}

void BM_Find(benchmark::State& state) {
    for (auto _ : state)
        if (RunChild({"find", g_lib, "-type", "f"}) != 0)
            state.SkipWithError("find failed");
}

void BM_CopyLibrary(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string to = FreshTarget();
        state.ResumeTiming();
        if (!LwzCopyLibrary(g_lib.c_str(), to.c_str()))
            state.SkipWithError("LwzCopyLibrary failed");
        state.PauseTiming();
        fs::remove_all(to);
        state.ResumeTiming();
    }
}

void BM_CpR(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string to = FreshTarget();
        state.ResumeTiming();
        if (RunChild({"cp", "-r", g_lib, to}) != 0)
            state.SkipWithError("cp -r failed");
        state.PauseTiming();
        fs::remove_all(to);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_GetRecursiveFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CopyLibrary)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_CpR)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
                m_seconds[r.run_name.function_name] = r.real_accumulated_time / r.iterations;
        ConsoleReporter::ReportRuns(runs);
    }
    double Seconds(const std::string& name) const {
        auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_seconds;
};

// goal 0: reported without a goal.
void PrintRatio(const char* what, double ours, double reference, const char* refName, double goal,
                const char* unit) {
    if (ours <= 0 || reference <= 0) {
        std::printf("%-8s %-4s: not measured\n", what, unit);
        return;
    }
    std::printf("%-8s %-4s: ours %10.2f, %-13s %10.2f, ratio %.2f", what, unit, ours, refName,
                reference, ours / reference);
    if (goal > 0)
        std::printf(" (goal <= %.1f)", goal);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    // The memory runs: this program as a child doing one listing or one copy.
    if (argc == 3 && std::strcmp(argv[1], "--child-list") == 0) {
        CStringList files;
        LwzGetRecursiveFiles(argv[2], files);
        return files.IsEmpty() ? 1 : 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--child-copy") == 0)
        return LwzCopyLibrary(argv[2], argv[3]) ? 0 : 1;

    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/libutil-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    g_root = pattern;
    g_lib = g_root + "/lib/mylib";
    g_self = fs::read_symlink("/proc/self/exe").string();
    MakeLibrary(g_lib);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // A child's peak resident size includes what it had before exec. A
    // posix_spawn child shares this program's memory until then, so each
    // side is started from a small shell that is itself forked (whose
    // inherited size is only the few pages fork copies) and execs it.
    auto viaShell = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"sh", "-c", "exec \"$0\" \"$@\""});
        return args;
    };
    long listRss = 0, findRss = 0, copyRss = 0, cpRss = 0;
    RunChild(viaShell({g_self, "--child-list", g_lib}), &listRss);
    RunChild(viaShell({"find", g_lib, "-type", "f"}), &findRss);
    std::string to = FreshTarget();
    RunChild(viaShell({g_self, "--child-copy", g_lib, to}), &copyRss);
    fs::remove_all(to);
    to = FreshTarget();
    RunChild(viaShell({"cp", "-r", g_lib, to}), &cpRss);

    std::printf("\nRatios (ours / reference, same run):\n");
    PrintRatio("listing", reporter.Seconds("BM_GetRecursiveFiles") * 1e3,
               reporter.Seconds("BM_Find") * 1e3, "find -type f", 1.5, "ms");
    PrintRatio("copy", reporter.Seconds("BM_CopyLibrary") * 1e3, reporter.Seconds("BM_CpR") * 1e3,
               "cp -r", 1.3, "ms");
    PrintRatio("listing", listRss, findRss, "find -type f", 0, "KiB");
    PrintRatio("copy", copyRss, cpRss, "cp -r", 0, "KiB");

    fs::remove_all(g_root);
    benchmark::Shutdown();
    return 0;
}
