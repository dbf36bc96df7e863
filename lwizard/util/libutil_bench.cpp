// Listing and copying a library tree, against the system's own tools in the
// same run: LwzGetRecursiveFiles against `find DIR -type f`, LwzCopyLibrary
// into a new directory against `cp -r`, and LwzCopyLibrary onto an existing
// copy against `cp -rT`, on a generated library of 20,000 files in 2,000
// directories (200 cells of 9 views; 11 files in each view and one in each
// cell, 1 KiB each).
//
//   libutil_bench [--rounds N] [--only list|copy|recopy]
//
// Each round runs both sides of each comparison once, the side that goes
// first alternating from round to round, and the ratio ours / reference is
// taken per round; at the end the program prints each ratio's median and
// its spread [min-max] over the rounds (default 7 rounds), with the number
// of processors this process may use (the copy uses several when there are;
// `taskset -c 0 libutil_bench` gives the one-processor figure). The
// functions run in this process, the tools as child processes (their
// start-up is part of their time). Targets are removed between runs,
// outside the timing.
//
// Peak memory: each side runs once more as a process of its own (this
// program re-executed with --child-list or --child-copy, or the tool) and
// its peak resident size is compared (no goal: a process of ours holds the
// whole file list).
#include "lwizard/util/libutil.h"
#include "port/os.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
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

// Seconds that f takes; f returns false when it failed (reported and
// counted as no measurement).
double Time(const char* what, const std::function<bool()>& f) {
    auto start = std::chrono::steady_clock::now();
    bool ok = f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::printf("  %s failed\n", what);
        return -1;
    }
    return s;
}

// One comparison: both sides per round, alternating which goes first.
struct Comparison {
    Comparison(const char* n, const char* ref, std::function<void()> prep, std::function<bool()> o,
               std::function<bool()> t, std::function<void()> clean)
        : name(n), reference(ref), prepare(std::move(prep)), ours(std::move(o)),
          theirs(std::move(t)), cleanUp(std::move(clean)) {}

    const char* name;
    const char* reference;
    std::function<void()> prepare; // before each side, not timed
    std::function<bool()> ours;
    std::function<bool()> theirs;
    std::function<void()> cleanUp; // after each side, not timed
    std::vector<double> oursSeconds, theirSeconds, ratios;

    void Round(int round) {
        double o = -1, t = -1;
        for (int side = 0; side < 2; ++side) {
            bool oursNow = (side == 0) == (round % 2 == 0);
            prepare();
            if (oursNow)
                o = Time("ours", ours);
            else
                t = Time(reference, theirs);
            cleanUp();
        }
        std::printf("  round %d %-7s: ours %8.1f ms, %-12s %8.1f ms", round + 1, name, o * 1e3,
                    reference, t * 1e3);
        if (o > 0 && t > 0) {
            oursSeconds.push_back(o);
            theirSeconds.push_back(t);
            ratios.push_back(o / t);
            std::printf(", ratio %.2f", o / t);
        }
        std::printf("\n");
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PrintRatio(const Comparison& c) {
    if (c.ratios.empty()) {
        std::printf("%-7s: not measured\n", c.name);
        return;
    }
    auto [lo, hi] = std::minmax_element(c.ratios.begin(), c.ratios.end());
    std::printf("%-7s: ours %8.1f ms, %-12s %8.1f ms (medians), ratio %.2f [%.2f-%.2f]\n", c.name,
                Median(c.oursSeconds) * 1e3, c.reference, Median(c.theirSeconds) * 1e3,
                Median(c.ratios), *lo, *hi);
}

void PrintMemory(const char* what, long ours, long reference, const char* refName) {
    if (ours <= 0 || reference <= 0) {
        std::printf("%-7s KiB: not measured\n", what);
        return;
    }
    std::printf("%-7s KiB: ours %8ld, %-12s %8ld, ratio %.2f\n", what, ours, refName, reference,
                static_cast<double>(ours) / static_cast<double>(reference));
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

    int rounds = 7;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--only list|copy|recopy]\n", argv[0]);
            return 2;
        }
    }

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
    std::printf("processors available: %d, rounds: %d\n", port::AvailableProcessors(), rounds);

    std::string target;
    const std::string existing = g_root + "/existing";
    auto removeTarget = [&] { fs::remove_all(target); };
    std::vector<Comparison> comparisons;
    comparisons.emplace_back(
        "listing", "find -type f", [] {},
        [] {
            CStringList files;
            LwzGetRecursiveFiles(g_lib.c_str(), files);
            return files.GetCount() == kCells * (1 + kViews * kFilesPerView);
        },
        [] {
            return RunChild({"find", g_lib, "-type", "f"}) == 0;
        },
        [] {});
    comparisons.emplace_back(
        "copy", "cp -r", [&] { target = FreshTarget(); },
        [&] { return LwzCopyLibrary(g_lib.c_str(), target.c_str()) != 0; },
        [&] {
            return RunChild({"cp", "-r", g_lib, target}) == 0;
        },
        removeTarget);
    // Onto a copy made before (not timed): every file is replaced.
    comparisons.emplace_back(
        "recopy", "cp -rT",
        [&] {
            target = existing;
            fs::remove_all(target);
            RunChild({"cp", "-r", g_lib, target});
        },
        [&] { return LwzCopyLibrary(g_lib.c_str(), target.c_str()) != 0; },
        [&] {
            return RunChild({"cp", "-rT", g_lib, target}) == 0;
        },
        removeTarget);
    std::vector<Comparison*> chosen;
    for (Comparison& c : comparisons)
        if (only.empty() || only == c.name)
            chosen.push_back(&c);
    if (chosen.empty()) {
        std::fprintf(stderr, "no comparison named %s\n", only.c_str());
        return 2;
    }

    for (int r = 0; r < rounds; ++r)
        for (Comparison* c : chosen)
            c->Round(r);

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
    target = FreshTarget();
    RunChild(viaShell({g_self, "--child-copy", g_lib, target}), &copyRss);
    fs::remove_all(target);
    target = FreshTarget();
    RunChild(viaShell({"cp", "-r", g_lib, target}), &cpRss);
    fs::remove_all(target);

    std::printf("\nRatios ours / reference, median [min-max] of %d rounds, %d processors:\n",
                rounds, port::AvailableProcessors());
    for (Comparison* c : chosen)
        PrintRatio(*c);
    PrintMemory("listing", listRss, findRss, "find -type f");
    PrintMemory("copy", copyRss, cpRss, "cp -r");

    fs::remove_all(g_root);
    return 0;
}
