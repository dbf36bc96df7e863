// Check-in and check-out of a generated library of 10,000 files in 1,000
// directories, measured against the svn program on the same tree in the same
// run: gdmCi of every file (as the wizard checks a project in) against
// `svn import` (with svn:needs-lock on every file, as gdm sets it), and gdmUpdate of the library
// directory into an empty work area against `svn checkout`. Every side runs in a process of its
// own, started fresh (the gdm side by running this program again in a child mode), so that wall
// time and peak resident memory are measured alike. Counters:
//   ci_over_import       check-in time / import time (goal: 1.2 or less)
//   co_over_checkout     fetch time / checkout time (goal: 1.2 or less)
//   ci_mem_over_import   peak memory of the check-in / of the import
//   co_mem_over_checkout peak memory of the fetch / of the checkout
// Times are medians over the rounds, peaks the highest. Settings:
//   GDM_BENCH_FILES   number of files (default 10000, ten per directory)
//   GDM_BENCH_ROUNDS  rounds (default 1); gdm and svn take turns going first
#include "platform/gdm.h"

#include "port/os.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFilesPerDirectory = 10;

int Setting(const char* name, int fallback) {
    std::string v;
    if (!port::GetEnv(name, &v) || v.empty())
        return fallback;
    int n = std::atoi(v.c_str());
    return n > 0 ? n : fallback;
}

int Directories() {
    return std::max(1, Setting("GDM_BENCH_FILES", 10000) / kFilesPerDirectory);
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Run {
    double seconds = 0;
    double peakKiB = 0;
    bool ok = false;
};

double Since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Waits for a child, taking its own peak memory.
Run Reap(pid_t pid, std::chrono::steady_clock::time_point t0) {
    Run r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
        r.seconds = Since(t0);
        r.peakKiB = static_cast<double>(usage.ru_maxrss);
        r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return r;
}

Run Program(const std::vector<std::string>& argv) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (port::SpawnProcess(argv, {}, &pid))
        return {};
    return Reap(pid, t0);
}

void Quiet(unsigned, int, gdmSpec, const char*, const char*) {}

// Runs this program again as `--gdm-child ci|co AREA` in dir: a fresh
// process, as the svn side gets.
Run InChild(const std::string& dir, const char* what, const std::string& area) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (port::SpawnProcess({"/proc/self/exe", "--gdm-child", what, area}, {dir}, &pid))
        return {};
    return Reap(pid, t0);
}

struct Tree {
    std::string root, area, files;
    std::vector<std::string> paths; // every file, absolute
};

std::string Three(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", n);
    return buf;
}

// Every file of the generated library below area, in the order written.
std::vector<std::string> LibraryFiles(const std::string& area) {
    std::vector<std::string> paths;
    const int directories = Directories();
    for (int d = 0; d < directories; ++d)
        for (int f = 0; f < kFilesPerDirectory; ++f)
            paths.push_back(area + "/biglib/cell" + Three(d / 10) + "/view" +
                            std::to_string(d % 10) + "/file" + std::to_string(f) + ".dat");
    return paths;
}

Tree MakeTree() {
    Tree t;
    t.root = (std::filesystem::temp_directory_path() / ("gdm-bench-" + std::to_string(getpid())))
                 .string();
    std::filesystem::remove_all(t.root);
    t.area = t.root + "/area";
    std::filesystem::create_directories(t.area);
    std::FILE* lib = std::fopen((t.area + "/tvx.lib").c_str(), "wb");
    std::fputs("DEFINE biglib biglib\n", lib);
    std::fclose(lib);
    t.paths = LibraryFiles(t.area);
    std::string text;
    for (size_t i = 0; i < t.paths.size(); ++i) {
        const size_t d = i / kFilesPerDirectory, f = i % kFilesPerDirectory;
        std::filesystem::create_directories(port::path::ParentPath(t.paths[i]));
        text.clear();
        for (int line = 0; line < 20; ++line)
            text += "cell " + std::to_string(d) + " file " + std::to_string(f) + " line " +
                    std::to_string(line) + " of the generated library\n";
        std::FILE* out = std::fopen(t.paths[i].c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    return t;
}

// The gdm side, in a process of its own: check every file of the library
// in, or fetch the library and tvx.lib into the current directory.
int Child(const std::string& what, const std::string& area) {
    gdmSetStatusHandler(Quiet, 0);
    gdmSetTvxlibFile((area + "/tvx.lib").c_str());
    gdmSpec list = nullptr;
    int rc = 1;
    if (what == "ci") {
        list = gdmListSpec(
            list, gdmCreateSpec(nullptr, nullptr, nullptr, (area + "/tvx.lib").c_str(), 0));
        for (const std::string& p : LibraryFiles(area))
            list = gdmListSpec(list, gdmCreateSpec(nullptr, nullptr, nullptr, p.c_str(), 0));
        rc = gdmCi(list, nullptr, 1, 0);
    } else if (what == "fetch1" || what == "fetch2") {
        // One or two small files, as the project check-out fetches its
        // project file and reftvx.lib.
        list = gdmCreateSpec(nullptr, nullptr, nullptr, "one.txt", 0);
        if (what == "fetch2")
            list = gdmListSpec(list, gdmCreateSpec(nullptr, nullptr, nullptr, "two.txt", 0));
        rc = gdmUpdate(list, 0, 0, 1, 0);
    } else if (what == "co") {
        list = gdmCreateSpec(nullptr, nullptr, nullptr, "biglib", 0);
        list = gdmListSpec(list, gdmCreateSpec(nullptr, nullptr, nullptr, "tvx.lib", 0));
        rc = gdmUpdate(list, 0, 0, 1, 0);
    }
    gdmFreeSpec(list);
    return rc == 0 ? 0 : 1;
}

void BM_CheckInAndOut(benchmark::State& state) {
    Tree t = MakeTree();
    const std::string data = t.root + "/data";
    (void)port::SetEnv("XDG_DATA_HOME", data.c_str()); // keeps gdm's own vaults in the tree
    std::vector<double> ci, import, co, checkout;
    double ciMem = 0, importMem = 0, coMem = 0, checkoutMem = 0;
    int round = 0;
    for (auto _ : state) {
        const std::string n = std::to_string(round++);
        const std::string gdmRepo = t.root + "/gdm-repo" + n;
        const std::string svnRepo = t.root + "/svn-repo" + n;
        if (Program({"svnadmin", "create", gdmRepo}).ok == false ||
            Program({"svnadmin", "create", svnRepo}).ok == false) {
            state.SkipWithError("svnadmin create failed");
            break;
        }
        std::filesystem::remove(t.area + "/VRCSROOT");
        (void)port::SetEnv("GDM_VAULT_URL", ("file://" + gdmRepo).c_str());

        // The reference import sends the same tree (tvx.lib included) and
        // gives every file svn:needs-lock, as gdm does.
        const bool svnFirst = round % 2 == 1;
        auto importRun = [&] {
            return Program({"svn", "import", "--non-interactive", "-q", "--config-option",
                            "config:miscellany:enable-auto-props=yes", "--config-option",
                            "config:auto-props:*=svn:needs-lock=*", "-m", "import", t.area,
                            "file://" + svnRepo});
        };
        Run ref;
        if (svnFirst)
            ref = importRun();
        Run mine = InChild(t.root, "ci", t.area);
        if (!svnFirst) {
            // VRCSROOT, written by the check-in, is not part of the library:
            // it is kept aside while svn imports the tree.
            const std::string marker = t.area + "/VRCSROOT";
            std::filesystem::rename(marker, t.root + "/VRCSROOT.aside");
            ref = importRun();
            std::filesystem::rename(t.root + "/VRCSROOT.aside", marker);
        }
        if (!ref.ok || !mine.ok) {
            state.SkipWithError(!ref.ok ? "svn import failed" : "gdmCi failed");
            break;
        }
        import.push_back(ref.seconds);
        ci.push_back(mine.seconds);
        importMem = std::max(importMem, ref.peakKiB);
        ciMem = std::max(ciMem, mine.peakKiB);

        const std::string wcRef = t.root + "/wc-svn" + n;
        const std::string wcMine = t.root + "/wc-gdm" + n;
        std::filesystem::create_directories(wcMine);
        auto checkoutRun = [&] {
            return Program(
                {"svn", "checkout", "--non-interactive", "-q", "file://" + svnRepo, wcRef});
        };
        Run refCo;
        if (svnFirst)
            refCo = checkoutRun();
        Run mineCo = InChild(wcMine, "co", t.area);
        if (!svnFirst)
            refCo = checkoutRun();
        if (!refCo.ok || !mineCo.ok) {
            state.SkipWithError(!refCo.ok ? "svn checkout failed" : "gdmUpdate failed");
            break;
        }
        // The last file written, at its place in the work area.
        if (!std::filesystem::exists(wcMine + t.paths.back().substr(t.area.size()))) {
            state.SkipWithError("gdmUpdate fetched too little");
            break;
        }
        checkout.push_back(refCo.seconds);
        co.push_back(mineCo.seconds);
        checkoutMem = std::max(checkoutMem, refCo.peakKiB);
        coMem = std::max(coMem, mineCo.peakKiB);
    }
    if (!import.empty() && !checkout.empty()) {
        state.counters["ci_over_import"] = Median(ci) / Median(import);
        state.counters["co_over_checkout"] = Median(co) / Median(checkout);
        state.counters["ci_mem_over_import"] = ciMem / importMem;
        state.counters["co_mem_over_checkout"] = coMem / checkoutMem;
        state.counters["ci_s"] = Median(ci);
        state.counters["import_s"] = Median(import);
        state.counters["co_s"] = Median(co);
        state.counters["checkout_s"] = Median(checkout);
        state.counters["ci_peak_MiB"] = ciMem / 1024;
        state.counters["import_peak_MiB"] = importMem / 1024;
        state.counters["co_peak_MiB"] = coMem / 1024;
        state.counters["checkout_peak_MiB"] = checkoutMem / 1024;
    }
    (void)port::SetEnv("GDM_VAULT_URL", nullptr);
    std::filesystem::remove_all(t.root);
}

// A fetch of two small files into a new work area against a fetch of one:
// the second file should cost its transfer, not a wait.
//   two_over_one   fetch of two / fetch of one (goal: 1.2 or less)
// Medians over GDM_BENCH_ROUNDS x 5 alternating pairs.
void BM_FetchTwoItemsAgainstOne(benchmark::State& state) {
    const std::string root =
        (std::filesystem::temp_directory_path() / ("gdm-bench-two-" + std::to_string(getpid())))
            .string();
    std::filesystem::remove_all(root);
    const std::string area = root + "/area", repo = root + "/repo";
    std::filesystem::create_directories(area);
    for (const char* name : {"tvx.lib", "one.txt", "two.txt"}) {
        std::FILE* f = std::fopen((area + "/" + name).c_str(), "wb");
        std::fputs(std::string(name) == "tvx.lib" ? "DEFINE biglib biglib\n" : "a small file\n", f);
        std::fclose(f);
    }
    if (!Program({"svnadmin", "create", repo}).ok ||
        !Program(
             {"svn", "import", "--non-interactive", "-q", "-m", "import", area, "file://" + repo})
             .ok) {
        state.SkipWithError("svn import failed");
        std::filesystem::remove_all(root);
        return;
    }
    std::FILE* marker = std::fopen((area + "/VRCSROOT").c_str(), "wb");
    std::fputs(("file://" + repo + "\n").c_str(), marker);
    std::fclose(marker);
    std::vector<double> one, two;
    int n = 0;
    for (auto _ : state) {
        for (int pair = 0; pair < 5; ++pair) {
            for (const char* what : (n % 2 ? std::vector<const char*>{"fetch2", "fetch1"}
                                           : std::vector<const char*>{"fetch1", "fetch2"})) {
                const std::string wa = root + "/wa" + std::to_string(n++);
                std::filesystem::create_directories(wa);
                Run r = InChild(wa, what, area);
                if (!r.ok) {
                    state.SkipWithError("gdmUpdate failed");
                    break;
                }
                (std::string(what) == "fetch1" ? one : two).push_back(r.seconds);
            }
        }
    }
    if (!one.empty() && !two.empty()) {
        state.counters["two_over_one"] = Median(two) / Median(one);
        state.counters["one_ms"] = Median(one) * 1000;
        state.counters["two_ms"] = Median(two) * 1000;
    }
    std::filesystem::remove_all(root);
}

BENCHMARK(BM_FetchTwoItemsAgainstOne)
    ->Iterations(Setting("GDM_BENCH_ROUNDS", 1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_CheckInAndOut)
    ->Iterations(Setting("GDM_BENCH_ROUNDS", 1))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--gdm-child")
        return Child(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
