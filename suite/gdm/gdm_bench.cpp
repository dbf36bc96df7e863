// Check-in and check-out of a generated library of 10,000 files in 1,000
// directories, each measured against the svn program doing the same in the
// same run. Every side runs in a process of its own, started fresh (the gdm
// side by running this program again in a child mode), so that wall time and
// peak resident memory are measured alike; the two sides take turns going
// first. Per round and pair:
//   ci_over_import    gdmCi of every file of the reference area into a new
//                     vault / `svn import` of the area (with svn:needs-lock
//                     on every file, as gdm sets it)
//   co_over_checkout  gdmUpdate of the library into an empty work area /
//                     `svn checkout`
//   ci2_over_commit   the reference area's second gdmCi of every file, one
//                     of them changed / `svn commit` of that change from a
//                     working copy
//   wa_over_add       gdmCi of 10,000 new files from a work area / `svn add`
//                     of their directory (needs-lock by auto-props) plus
//                     `svn commit`
// each in time and (…_mem_…) in peak memory. A counter is the median of the
// per-round ratios; _min and _max give their spread, and a summary line per
// pair goes to the standard output. Settings:
//   GDM_BENCH_FILES   number of files (default 10000, ten per directory)
//   GDM_BENCH_ROUNDS  rounds (default 5)
//   GDM_BENCH_VERBOSE set: the gdm side's warnings and errors to the standard error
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
#include <thread>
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

// Two runs one after the other, as one side of a pair: times add up, the
// peak is the higher.
Run Then(const Run& a, const Run& b) {
    return {a.seconds + b.seconds, std::max(a.peakKiB, b.peakKiB), a.ok && b.ok};
}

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

Run Program(const std::vector<std::string>& argv, const std::string& dir = {}) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (port::SpawnProcess(argv, {dir}, &pid))
        return {};
    return Reap(pid, t0);
}

// The gdm side's messages go to the standard error when GDM_BENCH_VERBOSE
// is set.
void Quiet(unsigned severity, int, gdmSpec, const char*, const char* text) {
    static const bool verbose = std::getenv("GDM_BENCH_VERBOSE") != nullptr;
    if (verbose && severity != GDM_INFO)
        std::fprintf(stderr, "%u %s\n", severity, text);
}

// Runs this program again as `--gdm-child WHAT AREA` in dir: a fresh
// process, as the svn side gets.
Run InChild(const std::string& dir, const char* what, const std::string& area) {
    return Program({"/proc/self/exe", "--gdm-child", what, area}, dir);
}

std::string Three(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", n);
    return buf;
}

// Calls each with the path of every file of a generated library below
// root, in the order written.
template <typename Each>
void ForEachLibraryFile(const std::string& root, const std::string& lib, Each each) {
    const int directories = Directories();
    for (int d = 0; d < directories; ++d)
        for (int f = 0; f < kFilesPerDirectory; ++f)
            each(root + "/" + lib + "/cell" + Three(d / 10) + "/view" + std::to_string(d % 10) +
                 "/file" + std::to_string(f) + ".dat");
}

std::vector<std::string> LibraryFiles(const std::string& root, const std::string& lib) {
    std::vector<std::string> paths;
    ForEachLibraryFile(root, lib, [&](std::string p) { paths.push_back(std::move(p)); });
    return paths;
}

void WriteText(const std::string& path, const std::string& text) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

void MakeLibrary(const std::string& root, const std::string& lib) {
    const std::vector<std::string> paths = LibraryFiles(root, lib);
    std::string text;
    for (size_t i = 0; i < paths.size(); ++i) {
        const size_t d = i / kFilesPerDirectory, f = i % kFilesPerDirectory;
        std::filesystem::create_directories(port::path::ParentPath(paths[i]));
        text.clear();
        for (int line = 0; line < 20; ++line)
            text += "cell " + std::to_string(d) + " file " + std::to_string(f) + " line " +
                    std::to_string(line) + " of the generated library\n";
        WriteText(paths[i], text);
    }
}

// The gdm side, in a process of its own, in its own current directory. It
// holds what it hands gdm (the item list), as the svn side holds its
// arguments, and no list of paths of its own besides:
//   ci AREA      check every file of the reference area's library in
//   co AREA      fetch the library and tvx.lib
//   tvx AREA     fetch tvx.lib only (the current directory becomes a work area)
//   new AREA     check in every file of the new library "newlib" here
//   fetch1 AREA, fetch2 AREA  fetch one.txt, or one.txt and two.txt
int Child(const std::string& what, const std::string& area) {
    gdmSetStatusHandler(Quiet, 0);
    gdmSetTvxlibFile((area + "/tvx.lib").c_str());
    gdmSpec list = nullptr;
    int rc = 1;
    if (what == "ci") {
        list = gdmListSpec(
            list, gdmCreateSpec(nullptr, nullptr, nullptr, (area + "/tvx.lib").c_str(), 0));
        ForEachLibraryFile(area, "biglib", [&](const std::string& p) {
            list = gdmListSpec(list, gdmCreateSpec(nullptr, nullptr, nullptr, p.c_str(), 0));
        });
        rc = gdmCi(list, nullptr, 1, 0);
    } else if (what == "fetch1" || what == "fetch2") {
        // One or two small files, as the project check-out fetches its
        // project file and reftvx.lib.
        list = gdmCreateSpec(nullptr, nullptr, nullptr, "one.txt", 0);
        if (what == "fetch2")
            list = gdmListSpec(list, gdmCreateSpec(nullptr, nullptr, nullptr, "two.txt", 0));
        rc = gdmUpdate(list, 0, 0, 1, 0);
    } else if (what == "co" || what == "tvx") {
        if (what == "co")
            list = gdmCreateSpec(nullptr, nullptr, nullptr, "biglib", 0);
        list = gdmListSpec(list, gdmCreateSpec(nullptr, nullptr, nullptr, "tvx.lib", 0));
        rc = gdmUpdate(list, 0, 0, 1, 0);
    } else if (what == "new") {
        ForEachLibraryFile(".", "newlib", [&](const std::string& p) {
            list = gdmListSpec(list, gdmCreateSpec(nullptr, nullptr, nullptr, p.c_str(), 0));
        });
        rc = gdmCi(list, nullptr, 1, 0);
    }
    gdmFreeSpec(list);
    return rc == 0 ? 0 : 1;
}

// One measured pair: gdm's side and the svn program's, per round.
struct Pair {
    const char* name = "";
    std::vector<double> time = {}, memory = {}; // gdm / svn, per round
    double gdmSeconds = 0, svnSeconds = 0, gdmPeak = 0, svnPeak = 0;
    void Add(const Run& gdm, const Run& svn) {
        time.push_back(gdm.seconds / svn.seconds);
        memory.push_back(gdm.peakKiB / svn.peakKiB);
        gdmSeconds += gdm.seconds;
        svnSeconds += svn.seconds;
        gdmPeak = std::max(gdmPeak, gdm.peakKiB);
        svnPeak = std::max(svnPeak, svn.peakKiB);
    }
};

// Runs both sides of a pair, in the round's order.
template <typename Gdm, typename Svn>
bool Measure(Pair& pair, bool svnFirst, Gdm gdm, Svn svn, benchmark::State& state) {
    Run mine, ref;
    if (svnFirst) {
        ref = svn();
        mine = gdm();
    } else {
        mine = gdm();
        ref = svn();
    }
    if (!mine.ok || !ref.ok) {
        state.SkipWithError(
            (std::string(pair.name) + (mine.ok ? ": svn failed" : ": gdm failed")).c_str());
        return false;
    }
    pair.Add(mine, ref);
    return true;
}

const std::vector<std::string> kAutoProps = {
    "--config-option", "config:miscellany:enable-auto-props=yes", "--config-option",
    "config:auto-props:*=svn:needs-lock=*"};

std::vector<std::string> Svn(std::vector<std::string> args, bool autoProps = false) {
    std::vector<std::string> argv{"svn", args[0], "--non-interactive", "-q"};
    if (autoProps)
        argv.insert(argv.end(), kAutoProps.begin(), kAutoProps.end());
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return argv;
}

void BM_CheckInAndOut(benchmark::State& state) {
    const std::string root =
        (std::filesystem::temp_directory_path() / ("gdm-bench-" + std::to_string(getpid())))
            .string();
    std::filesystem::remove_all(root);
    const std::string area = root + "/area";
    std::filesystem::create_directories(area);
    WriteText(area + "/tvx.lib", "DEFINE biglib biglib\n");
    MakeLibrary(area, "biglib");
    const std::vector<std::string> paths = LibraryFiles(area, "biglib");
    (void)port::SetEnv("XDG_DATA_HOME", (root + "/data").c_str()); // gdm's own vaults stay here
    Pair ci{"ci_over_import"}, co{"co_over_checkout"}, ci2{"ci2_over_commit"}, wa{"wa_over_add"};
    // The area's bookkeeping, which the import must not see.
    const std::vector<std::string> bookkeeping = {"VRCSROOT", "VRCSROOT.base"};
    int round = 0;
    for (auto _ : state) {
        const std::string n = std::to_string(round++);
        const bool svnFirst = round % 2 == 1;
        const std::string gdmRepo = root + "/gdm-repo" + n, svnRepo = root + "/svn-repo" + n;
        const std::string svnUrl = "file://" + svnRepo;
        if (!Program({"svnadmin", "create", gdmRepo}).ok ||
            !Program({"svnadmin", "create", svnRepo}).ok) {
            state.SkipWithError("svnadmin create failed");
            break;
        }
        for (const std::string& b : bookkeeping)
            std::filesystem::remove(area + "/" + b);
        (void)port::SetEnv("GDM_VAULT_URL", ("file://" + gdmRepo).c_str());

        // Into a new vault.
        auto import = [&] {
            for (const std::string& b : bookkeeping)
                if (std::filesystem::exists(area + "/" + b))
                    std::filesystem::rename(area + "/" + b, root + "/" + b);
            Run r = Program(Svn({"import", "-m", "import", area, svnUrl}, true));
            for (const std::string& b : bookkeeping)
                if (std::filesystem::exists(root + "/" + b))
                    std::filesystem::rename(root + "/" + b, area + "/" + b);
            return r;
        };
        if (!Measure(
                ci, svnFirst, [&] { return InChild(root, "ci", area); }, import, state))
            break;

        // Into empty work areas.
        const std::string wcSvn = root + "/wc-svn" + n, wcGdm = root + "/wc-gdm" + n;
        std::filesystem::create_directories(wcGdm);
        if (!Measure(
                co, svnFirst, [&] { return InChild(wcGdm, "co", area); },
                [&] {
                    return Program(Svn({"checkout", svnUrl, wcSvn}));
                },
                state))
            break;
        if (!std::filesystem::exists(wcGdm + paths.back().substr(area.size()))) {
            state.SkipWithError("gdmUpdate fetched too little");
            break;
        }

        // One file changed: in the reference area, and in the working copy.
        const std::string changed = paths[paths.size() / 2];
        const std::string text = "changed in round " + n + "\n";
        auto change = [&](const std::string& path) {
            std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
            std::FILE* out = std::fopen(path.c_str(), "ab");
            std::fputs(text.c_str(), out);
            std::fclose(out);
        };
        change(changed);
        change(wcSvn + changed.substr(area.size()));
        if (!Measure(
                ci2, svnFirst, [&] { return InChild(root, "ci", area); },
                [&] {
                    return Program(Svn({"commit", "-m", "change", wcSvn}));
                },
                state))
            break;

        // New files from a work area.
        const std::string waSvn = root + "/wa-svn" + n, waGdm = root + "/wa-gdm" + n;
        std::filesystem::create_directories(waGdm);
        if (!InChild(waGdm, "tvx", area).ok ||
            !Program(Svn({"checkout", "--depth", "empty", svnUrl, waSvn})).ok) {
            state.SkipWithError("cannot make the work areas");
            break;
        }
        MakeLibrary(waGdm, "newlib");
        MakeLibrary(waSvn, "newlib");
        if (!Measure(
                wa, svnFirst, [&] { return InChild(waGdm, "new", area); },
                [&] {
                    Run add = Program(Svn({"add", waSvn + "/newlib"}, true));
                    return Then(add, Program(Svn({"commit", "-m", "new", waSvn})));
                },
                state))
            break;
        for (const std::string& d : {wcSvn, wcGdm, waSvn, waGdm, gdmRepo, svnRepo})
            std::filesystem::remove_all(d);
    }
    if (!ci.time.empty() && !wa.time.empty()) {
        std::printf("%u cores, %zu rounds; gdm / svn as median [min-max]:\n",
                    std::thread::hardware_concurrency(), ci.time.size());
        for (Pair* p : {&ci, &co, &ci2, &wa}) {
            const std::string name = p->name;
            const std::string mem =
                name.substr(0, name.find("_over_")) + "_mem" + name.substr(name.find("_over_"));
            for (const auto& [label, v] :
                 std::vector<std::pair<std::string, const std::vector<double>*>>{
                     {name, &p->time}, {mem, &p->memory}}) {
                const double med = Median(*v), lo = *std::min_element(v->begin(), v->end()),
                             hi = *std::max_element(v->begin(), v->end());
                state.counters[label] = med;
                state.counters[label + "_min"] = lo;
                state.counters[label + "_max"] = hi;
                std::printf("  %-24s %.2f [%.2f-%.2f]\n", label.c_str(), med, lo, hi);
            }
            const double rounds = static_cast<double>(p->time.size());
            std::printf("  %-24s gdm %.3f s %.1f MiB, svn %.3f s %.1f MiB (mean time, peak)\n", "",
                        p->gdmSeconds / rounds, p->gdmPeak / 1024, p->svnSeconds / rounds,
                        p->svnPeak / 1024);
        }
        std::fflush(stdout);
    }
    (void)port::SetEnv("GDM_VAULT_URL", nullptr);
    std::filesystem::remove_all(root);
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
    ->Iterations(Setting("GDM_BENCH_ROUNDS", 5))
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
