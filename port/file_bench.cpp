// Saving a 10 MB project-sized text file line by line: the atomic save of
// CStdioFile against the reference, stdio fputs into a file truncated in
// place. Prints the time ratio after the runs.
#include "port/file.h"
#include "port/testing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Built once, on the first call. main makes that call before the benchmarks run, so the building
// is not timed.
const std::vector<std::string>& Lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> v;
        std::size_t total = 0;
        // The shift binds tighter than the comparison: lines are added until the total reaches
        // 10485760 bytes.
        for (int i = 0; total < 10u << 20; ++i) {
            v.push_back("directive_" + std::to_string(i) + " 'some value' \"another value\" x\n");
            total += v.back().size();
        }
        return v;
    }();
    return lines;
}

port::testing::TempDir& Dir() {
    static port::testing::TempDir dir;
    return dir;
}

void BM_AtomicSave(benchmark::State& state) {
    std::string path = Dir() / "atomic.cpm";
    for (auto _ : state) {
        CStdioFile f;
        // Each iteration pays for a whole save. From the second on the target exists, so the
        // permission step is included.
        if (!f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::modeAtomicSave)) {
            state.SkipWithError("open failed");
            break;
        }
        for (const std::string& l : Lines())
            f.WriteString(l.c_str());
        f.Close();
    }
    // Multiplies before shifting: 3 iterations count as 30 << 20 bytes.
    state.SetBytesProcessed(state.iterations() * 10 << 20);
}

// Reference: stdio into the file in place, flushed and fsynced like the save.
void BM_StdioReference(benchmark::State& state) {
    std::string path = Dir() / "stdio.cpm";
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "w");
        for (const std::string& l : Lines())
            std::fputs(l.c_str(), f);
        // fsync covers only what has left the stdio buffer, so the flush must come first.
        std::fflush(f);
        ::fsync(fileno(f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * 10 << 20);
}

// Both need the same unit, because RatioReporter divides times that are expressed in it.
BENCHMARK(BM_StdioReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomicSave)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // A later run of the same function replaces the earlier time.
        for (const Run& r : runs)
            m_times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A filter may have run only one of the two; then no ratio is printed.
        if (m_times.count("BM_AtomicSave") && m_times.count("BM_StdioReference"))
            std::printf("time ratio AtomicSave / StdioReference: %.2f\n",
                        m_times["BM_AtomicSave"] / m_times["BM_StdioReference"]);
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Lines();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
