// Large files read ahead on other threads: the lines and splits the feed
// hands out, what it gives back when it stops early, and the loader reading
// alike with and without it.
#include "lwizard/spi/fuzz/entries.h"
#include "lwizard/spi/spi_testing.h"
#include "lwizard/spi/spifeed.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <thread>

namespace {

using spitest::SpiTree;

constexpr std::size_t kChunk = SpiLineFeed::kChunk;

// The lines of `path` as CStdioFile::ReadString gives them.
std::vector<std::string> ReadStringLines(const std::string& path) {
    std::vector<std::string> lines;
    CStdioFile f;
    EXPECT_TRUE(f.Open(path.c_str(), CFile::modeRead));
    CString line;
    while (f.ReadString(line))
        lines.push_back(line.str());
    return lines;
}

// Appends filler and "\n" so that the line end falls on `at`.
void LineEndAt(std::string& text, std::size_t at, char fill = 'x') {
    text.append(at - text.size(), fill);
    text += '\n';
}

// Texts whose line ends fall on and around chunk boundaries.
std::vector<std::pair<const char*, std::string>> Texts() {
    std::vector<std::pair<const char*, std::string>> texts;
    std::string t;
    for (std::size_t k = 1; k <= 6; ++k) {
        const std::size_t limit = k * kChunk;
        switch (k) {
        case 1:
            LineEndAt(t, limit - 1);
            break; // the chunk's last byte
        case 2:
            LineEndAt(t, limit);
            break; // the next chunk's first byte
        case 3:    // "\r\n" across the boundary
            t.append(limit - 1 - t.size(), 'y');
            t += "\r\n";
            break;
        case 4: // an empty line right at the boundary
            LineEndAt(t, limit - 1);
            t += '\n';
            break;
        default:
            LineEndAt(t, limit + 1);
            break;
        }
        t += "START_P\nname 'a b' \"c\" d\n";
    }
    texts.emplace_back("line ends at chunk boundaries", t + "tail\n");
    texts.emplace_back("a last line without a line end keeps its \"\\r\"", t + "last\r");
    std::string longLine = "a b\n" + std::string(2 * kChunk + 100, 'z') + "\nc 'd'\n";
    texts.emplace_back("a line over three chunks", longLine + longLine);
    texts.emplace_back("a last line over a chunk boundary, without a line end",
                       "a b\n" + std::string(kChunk + 10, 'z'));
    texts.emplace_back("empty lines over several blocks", std::string(3 * kChunk + 7, '\n'));
    // Plain lines with many and long values fill a block's bytes before its
    // lines.
    std::string plain;
    for (int i = 0; plain.size() < 3 * kChunk; ++i)
        plain += "d" + std::to_string(i) + " " +
                 (i % 3 ? std::string(100, 'v') : "a b c d e f g h i j k l m n o p q r s t u") +
                 (i % 5 ? " 'q v'" : " \"dq\"") + (i % 7 ? "\n" : "\r\n");
    texts.emplace_back("plain lines", plain);
    return texts;
}

int OpenFd(const std::string& path) {
    int fd = -1;
    EXPECT_FALSE(port::Env::Current()->OpenFile(path, O_RDONLY, 0, &fd));
    return fd;
}

TEST_F(SpiTree, FedLinesAndSplitsAreThoseOfTheUsualReading) {
    for (const auto& [what, text] : Texts()) {
        const std::string path = tmp.Write("feed.txt", text);
        const std::vector<std::string> expected = ReadStringLines(path);
        for (unsigned threads : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(what) + ", threads " + std::to_string(threads));
            const int fd = OpenFd(path);
            std::vector<std::string> got;
            {
                SpiLineFeed feed(port::Env::Current(), fd, text.size(), threads);
                std::string_view line;
                const SpiFedLine* fed = nullptr;
                while (feed.Next(line, fed)) {
                    got.emplace_back(line);
                    std::string_view name, values[spi_detail::kPlainValues];
                    std::size_t count = 0;
                    bool dq = false;
                    std::uint32_t hash = 0;
                    if (!spi_detail::SplitPlainLine(line, name, values, spi_detail::kPlainValues,
                                                    count, dq, hash)) {
                        ASSERT_EQ(fed->count, SpiFedLine::kNotPlain) << line;
                        continue;
                    }
                    ASSERT_EQ(fed->count, count) << line;
                    EXPECT_EQ(feed.Name(*fed), name);
                    EXPECT_EQ(fed->hash, hash);
                    EXPECT_EQ(fed->doubleQuoted, dq);
                    std::string_view fedValues[spi_detail::kPlainValues];
                    spi_detail::ViewItems(feed.Items(*fed), fedValues);
                    for (std::size_t i = 0; i < count; ++i)
                        ASSERT_EQ(fedValues[i], values[i]) << line;
                }
                EXPECT_TRUE(feed.Stop().empty());
            }
            ::close(fd);
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
        }
    }
}

TEST_F(SpiTree, AFeedStoppedEarlyGivesBackWhatItReadPastItsLastLine) {
    const std::string text = Texts().front().second;
    const std::string path = tmp.Write("feed.txt", text);
    const std::vector<std::string> expected = ReadStringLines(path);
    struct Case {
        const char* what;
        std::size_t announced; // the size the feed is told to expect
        std::size_t take;      // lines taken before it is stopped
    } cases[] = {
        {"stopped at once", text.size(), 0},
        {"stopped after a few lines", text.size(), 5},
        {"the file grew past what was announced", 2 * kChunk + 10, 1000},
        {"the file grew, announced less than a chunk", 100, 1000},
    };
    for (const Case& c : cases) {
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            const int fd = OpenFd(path);
            std::string rest;
            std::size_t offset = 0, taken = 0;
            {
                SpiLineFeed feed(port::Env::Current(), fd, c.announced, threads);
                std::string_view line;
                const SpiFedLine* fed = nullptr;
                while (taken < c.take && feed.Next(line, fed)) {
                    ASSERT_EQ(line, expected[taken]);
                    offset += line.size() + fed->end;
                    ++taken;
                }
                rest = feed.Stop();
            }
            // The descriptor stands right behind what was given back.
            char buf[4096];
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
                rest.append(buf, static_cast<std::size_t>(n));
            ::close(fd);
            if (c.announced < text.size())
                EXPECT_LT(taken, expected.size());
            else
                EXPECT_EQ(taken, c.take);
            EXPECT_TRUE(rest == text.substr(offset)) << "taken " << taken;
        }
    }
}

// Reads end with an I/O error at byte `limit` of every file.
class ReadsFailAt : public port::EnvWrapper {
public:
    explicit ReadsFailAt(std::size_t limit) : EnvWrapper(port::Env::Default()), m_limit(limit) {}
    std::error_code ReadFile(int fd, void* buf, std::size_t n, std::size_t* got) override {
        const off_t pos = ::lseek(fd, 0, SEEK_CUR);
        if (pos >= static_cast<off_t>(m_limit)) {
            *got = 0;
            return std::error_code(EIO, std::generic_category());
        }
        return EnvWrapper::ReadFile(fd, buf, std::min(n, m_limit - static_cast<std::size_t>(pos)),
                                    got);
    }

private:
    std::size_t m_limit;
};

// What reading `path` at the project level ended with, and the model.
std::string Load(const std::string& path) {
    CSpiProject project;
    const std::string end = spifuzz::ReadInto(project, path, SPI_PROJECT);
    return end + "\n" + spifuzz::Dump(project);
}

TEST_F(SpiTree, LargeFilesLoadAlikeWithAndWithoutTheFeed) {
    // Sections of every kind of line the grammar knows, repeated past a few
    // chunks.
    std::string body;
    for (int i = 0; body.size() < 5 * kChunk; ++i) {
        const std::string p = "P" + std::to_string(i % 7);
        body += "{ section " + std::to_string(i) + " }\n\nSTART_" + p + "\n";
        body += "plain_" + std::to_string(i) + " one 'two three' \"four\"\n";
        body += "shared value_" + std::to_string(i) + "\n";
        body += "\ttabbed\tvalues here\n";
        body += "'quoted name' x\r\n";
        body += "continued a \\\n  b 'c d' \\\n e\n";
        body += "long " + std::string(300, 'l') + " " + std::string(i % 200, 'm') + "\n";
        body += "alone\nempty ''\n";
        body += "END_" + p + "\n";
        if (i % 10 == 0)
            body +=
                "START_" + p + "_CONTROL_SETTINGS\nshared lock\nEND_" + p + "_CONTROL_SETTINGS\n";
    }
    struct Case {
        const char* what;
        std::string text;
        std::size_t failAt; // reads fail from this byte on
    } cases[] = {
        {"a whole file", body, 0},
        {"a missing quote near the end", body + "START_Q\nbad 'quote\nEND_Q\n", 0},
        {"a line outside any section", body + "stray\n", 0},
        {"a section that does not end", body + "START_Q\nx y\n", 0},
        {"a read error in the third chunk", body, 2 * kChunk + 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp.Write("proj/big.cpm", c.text);
        auto load = [&](std::uint64_t threshold, unsigned threads) {
            const std::uint64_t oldThreshold = SpiLineFeed::SetThreshold(threshold);
            const unsigned oldThreads = SpiLineFeed::SetThreads(threads);
            std::string out;
            {
                ReadsFailAt failing(c.failAt);
                std::optional<port::ScopedEnv> scoped;
                if (c.failAt)
                    scoped.emplace(&failing);
                out = Load(path);
            }
            SpiLineFeed::SetThreshold(oldThreshold);
            SpiLineFeed::SetThreads(oldThreads);
            return out;
        };
        const std::string usual = load(std::numeric_limits<std::uint64_t>::max(), 0);
        EXPECT_NE(usual.find("\nP0 plain_0 2 dq | | | | | [one] [two three] [four] | | |\n"),
                  std::string::npos)
            << usual.substr(0, 300);
        for (unsigned threads : {1u, 3u})
            ASSERT_EQ(load(0, threads), usual) << "threads " << threads;
    }
}

} // namespace

namespace {

// Every read of the file takes `delay` first (a slow disk or a network file
// system): the feed's threads and the loader wait for it most of the time.
class SlowReads : public port::EnvWrapper {
public:
    explicit SlowReads(std::chrono::milliseconds delay)
        : EnvWrapper(port::Env::Default()), m_delay(delay) {}
    std::error_code ReadFile(int fd, void* buf, std::size_t n, std::size_t* got) override {
        std::this_thread::sleep_for(m_delay);
        return EnvWrapper::ReadFile(fd, buf, n, got);
    }

private:
    std::chrono::milliseconds m_delay;
};

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::size_t TasksOfThisProcess() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

} // namespace

// Threads that wait (for a read, for the lines of another thread, for the
// next job) sleep instead of spinning: while the reads of a slow file take
// the time, the process uses a small share of one processor, whatever the
// number of threads.
TEST_F(SpiTree, AFeedWaitsForSlowReadsWithoutSpinning) {
    std::string text;
    while (text.size() < 3 * 256 * 1024)
        text += "directive_" + std::to_string(text.size()) + " 'a value' plain\n";
    const std::string path = tmp.Write("slow.cpm", text);
    const std::vector<std::string> expected = ReadStringLines(path);
    SlowReads slow(std::chrono::milliseconds(100));
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const int fd = OpenFd(path);
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = ProcessCpuSeconds();
        std::size_t taken = 0;
        {
            SpiLineFeed feed(&slow, fd, text.size(), threads);
            std::string_view line;
            const SpiFedLine* fed = nullptr;
            while (feed.Next(line, fed))
                ASSERT_EQ(line, expected[taken++]);
        }
        // The pool's threads are idle now: they must not take the processor
        // either.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        ::close(fd);
        EXPECT_EQ(taken, expected.size());
        EXPECT_LT(cpu, 0.5 * wall) << "cpu " << cpu << " s in " << wall << " s";
    }
}

// The pool's threads are stopped and joined on demand (as when the library
// is unloaded), and a later feed starts them again.
TEST_F(SpiTree, FeedThreadsStopAndStartAgain) {
    std::string text;
    while (text.size() < 2 * kChunk)
        text += "d" + std::to_string(text.size()) + " v\n";
    const std::string path = tmp.Write("feed.txt", text);
    const std::vector<std::string> expected = ReadStringLines(path);
    auto feedAll = [&] {
        const int fd = OpenFd(path);
        std::size_t taken = 0;
        {
            SpiLineFeed feed(port::Env::Current(), fd, text.size(), 3);
            std::string_view line;
            const SpiFedLine* fed = nullptr;
            while (feed.Next(line, fed))
                EXPECT_EQ(line, expected[taken++]);
        }
        ::close(fd);
        EXPECT_EQ(taken, expected.size());
    };
    feedAll();
    const std::size_t pool = SpiLineFeed::PoolThreads();
    EXPECT_GE(pool, 1u);
    const std::size_t tasks = TasksOfThisProcess();
    SpiLineFeed::StopThreads();
    EXPECT_EQ(SpiLineFeed::PoolThreads(), 0u);
    EXPECT_EQ(TasksOfThisProcess(), tasks - pool);
    SpiLineFeed::StopThreads(); // nothing left to stop
    feedAll();
    EXPECT_GE(SpiLineFeed::PoolThreads(), 1u);
}
